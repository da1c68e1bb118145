# Read by CPack for each generator before it installs anything (CPACK_PROJECT_CONFIG_FILE, or
# included from the Windows generators' own options). Every time the packages carry is the
# source date: CPack's DEB and ZIP writers take SOURCE_DATE_EPOCH for their members' times, and
# the Windows strip for the PE header of the copies it writes. The zip's DOS times are local
# times: UTC, whatever the packager's zone.
set(ENV{SOURCE_DATE_EPOCH} ${CPACK_TUNNIX_SOURCE_DATE_EPOCH})
set(ENV{TZ} UTC)
