# The page: the tool and the file checker compiled to WebAssembly with the
# web machine (platform/web/CMakeLists.txt), when emscripten and npm are
# installed (scripts/install-packages.sh --tests installs emscripten). A
# project of its own with emscripten's toolchain file, so that no host
# compiler or flag reaches it. The page folder is ${Q_VANTO_WEB_PAGE}.
include(ExternalProject)

find_program(Q_VANTO_EMCC NAMES emcc)
find_program(Q_VANTO_NPM NAMES npm)
if(Q_VANTO_EMCC AND Q_VANTO_NPM)
  # The toolchain file lies beside the real emcc (Debian links emcc to a wrapper there).
  get_filename_component(emscripten_root "${Q_VANTO_EMCC}" REALPATH)
  get_filename_component(emscripten_root "${emscripten_root}" DIRECTORY)
  set(Q_VANTO_WEB_PAGE "${CMAKE_BINARY_DIR}/web/page")
  # Debian's emscripten finds its node modules only through NODE_PATH.
  set(web_env ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
  ExternalProject_Add(q_vanto_web
    SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}"
    BINARY_DIR "${CMAKE_BINARY_DIR}/web"
    CMAKE_COMMAND ${web_env} ${CMAKE_COMMAND}
    CMAKE_ARGS "-DCMAKE_TOOLCHAIN_FILE=${emscripten_root}/cmake/Modules/Platform/Emscripten.cmake"
               -DCMAKE_BUILD_TYPE=Release -DQ_VANTO_WERROR=${Q_VANTO_WERROR} -DQ_VANTO_NPM=${Q_VANTO_NPM}
               -DQ_VANTO_VERSION=${PROJECT_VERSION}
    BUILD_COMMAND ${web_env} ${CMAKE_COMMAND} --build <BINARY_DIR>
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON  # its sources are outside this project's view
    BUILD_BYPRODUCTS "${Q_VANTO_WEB_PAGE}/index.html")

  # Installed as a folder to serve (docs/web.md); nothing in it is run on the host.
  include(GNUInstallDirs)
  install(DIRECTORY ${Q_VANTO_WEB_PAGE}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/q_vanto/web
          FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

  # The Windows archive carries the page too, under web/: made again with it.
  if(TARGET q_vanto_windows_zip)
    add_dependencies(q_vanto_windows_zip q_vanto_web)
    add_custom_command(TARGET q_vanto_windows_zip POST_BUILD
                       COMMAND ${CMAKE_COMMAND} -E rm -rf web
                       COMMAND ${CMAKE_COMMAND} -E copy_directory ${Q_VANTO_WEB_PAGE} web
                       COMMAND ${CMAKE_COMMAND} -E tar cf ${Q_VANTO_ZIP} --format=zip --
                               q_vanto.exe q_vanto_check.exe README.txt web
                       WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/windows
                       COMMENT "Windows: the page into q_vanto-${PROJECT_VERSION}-windows.zip"
                       VERBATIM)
  endif()
else()
  message(STATUS "emcc or npm not found: the page is not built (scripts/install-packages.sh --tests installs emscripten)")
endif()
