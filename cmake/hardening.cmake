# The Linux program is built with the hardening Debian 12's dpkg-buildflags gives (with
# hardening=+all): a strong stack protector, checked string and memory functions
# (_FORTIFY_SOURCE=2, which needs the optimiser), format strings checked, a position-
# independent executable, relocations read-only after start (RELRO) and every symbol bound at
# start (BIND_NOW), so the RELRO covers the whole GOT. Also stack clash protection, which
# Debian 13 adds: a large stack frame is probed page by page.
# Not control-flow protection (-fcf-protection, Intel CET): the program is marked for it only
# when every object linked in is, and Debian 12's C library start files (Scrt1.o, crti.o,
# crtn.o) are not; crti.o's _init, which the loader calls indirectly, has no ENDBR64.
# Under the sanitizers (the sanitize preset, the fuzz targets) _FORTIFY_SOURCE is left out:
# AddressSanitizer checks those calls itself and the checked variants hide them from it.
# The Windows programs keep what binutils gives every PE image: ASLR (--dynamicbase, with its
# relocations) and DEP (--nxcompat), and on 64-bit high-entropy ASLR (--high-entropy-va).

if(WIN32 OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()

set(c_or_cxx $<COMPILE_LANGUAGE:C,CXX>)
add_compile_options($<${c_or_cxx}:-fstack-protector-strong> $<${c_or_cxx}:-Wformat>
                    $<${c_or_cxx}:-Werror=format-security> $<${c_or_cxx}:-fstack-clash-protection>)
if(NOT TUNNIX_SANITIZE AND NOT TUNNIX_FUZZ)
  # A compiler that defines its own level (Ubuntu's) is overridden, not warned about.
  set(fortify $<AND:${c_or_cxx},$<CONFIG:Release,RelWithDebInfo,MinSizeRel>>)
  add_compile_options($<${fortify}:-U_FORTIFY_SOURCE> $<${fortify}:-D_FORTIFY_SOURCE=2>)
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_link_options(LINKER:-z,relro LINKER:-z,now)
