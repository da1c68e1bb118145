// The asset files, byte for byte. Their paths come from the build as
// TUNNIX_FRAME_SHEET_FILE and TUNNIX_PROGRAM_ICON_FILE.

    .section .rodata.tunnix_assets, "a", @progbits

    .balign 16
    .globl tunnix_frame_sheet_begin
    .hidden tunnix_frame_sheet_begin
    .type tunnix_frame_sheet_begin, @object
tunnix_frame_sheet_begin:
    .incbin TUNNIX_FRAME_SHEET_FILE
    .globl tunnix_frame_sheet_end
    .hidden tunnix_frame_sheet_end
tunnix_frame_sheet_end:

    .balign 16
    .globl tunnix_program_icon_begin
    .hidden tunnix_program_icon_begin
    .type tunnix_program_icon_begin, @object
tunnix_program_icon_begin:
    .incbin TUNNIX_PROGRAM_ICON_FILE
    .globl tunnix_program_icon_end
    .hidden tunnix_program_icon_end
tunnix_program_icon_end:

    .section .note.GNU-stack, "", @progbits
