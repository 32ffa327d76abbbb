# One warning set for every target and every project of the tree: the main
# build, the DOS objects, the Windows cross-build and the fuzz targets.
# Errors only on request (CI asks), so that a newer compiler's new warning
# never stops a user's build.
option(Q_VANTO_WERROR "Treat compiler warnings as errors" OFF)
set(Q_VANTO_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion)
if(Q_VANTO_WERROR)
  list(APPEND Q_VANTO_WARNINGS -Werror)
endif()
