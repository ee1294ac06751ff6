# The two header-only libraries of boardsim and c6xcheck: nlohmann-json
# (nlohmann_json::nlohmann_json) and CLI11 (CLI11::CLI11), for the folder
# that includes this file.
if(CMAKE_CROSSCOMPILING)
  # A cross compiler finds no packages of the build machine. The two
  # header-only libraries come from the build machine's headers all the
  # same, and only they: a folder holding links to just their two folders,
  # so that no other header of the build machine can stand in for one of the
  # target's.
  if(NOT TARGET CLI11::CLI11)
    set(LOADERS_HOST_INCLUDE /usr/include CACHE PATH
        "Headers of the build machine with nlohmann/ and CLI/ (cross builds of boardsim, c6xcheck)")
    set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
    file(MAKE_DIRECTORY ${host_headers})
    foreach(library IN ITEMS nlohmann CLI)
      if(NOT EXISTS ${LOADERS_HOST_INCLUDE}/${library})
        message(FATAL_ERROR "boardsim and c6xcheck need ${LOADERS_HOST_INCLUDE}/${library} "
                            "(Debian packages nlohmann-json3-dev, libcli11-dev)")
      endif()
      file(CREATE_LINK ${LOADERS_HOST_INCLUDE}/${library} ${host_headers}/${library} SYMBOLIC)
    endforeach()
    foreach(library IN ITEMS nlohmann_json::nlohmann_json CLI11::CLI11)
      add_library(${library} INTERFACE IMPORTED GLOBAL)
      set_target_properties(${library} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${host_headers})
    endforeach()
  endif()
else()
  find_package(nlohmann_json 3 REQUIRED)
  find_package(CLI11 CONFIG REQUIRED)
endif()
