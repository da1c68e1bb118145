# The program's version in every form the builds and packages need, all from project(VERSION):
#   TUNNIX_VERSION          0.8.0.0  (package names, installer and Debian metadata)
#   TUNNIX_VERSION_TEXT     0.08     (the version resource's text, major and two-digit minor)
#   TUNNIX_VERSION_BINARY   0,8,0,0  (the version resource's numbers)
# and a header with them for the Windows resources.
set(TUNNIX_VERSION ${PROJECT_VERSION})
foreach(part MAJOR MINOR PATCH TWEAK)
  if(PROJECT_VERSION_${part} STREQUAL "")
    set(PROJECT_VERSION_${part} 0)
  endif()
endforeach()
if(PROJECT_VERSION_MINOR LESS 10)
  set(TUNNIX_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.0${PROJECT_VERSION_MINOR}")
else()
  set(TUNNIX_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
endif()
set(TUNNIX_VERSION_BINARY
    "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${PROJECT_VERSION_TWEAK}")

# The date of this version's release: the manual page's and the Debian changelog's date, and
# in seconds the source date of a tree without git history (cmake/reproducible.cmake).
set(TUNNIX_RELEASE_DATE 2026-12-12)
set(TUNNIX_RELEASE_DATE_RFC2822 "Sat, 12 Dec 2026 12:00:00 +0000")
set(TUNNIX_RELEASE_EPOCH 1797076800)

set(TUNNIX_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tunnix_version.h.in ${TUNNIX_GENERATED_DIR}/tunnix_version.h @ONLY)
