# The layer check: the libraries below app/ link the platform kernel and nothing above it.
# Walks every target's LINK_LIBRARIES and INTERFACE_LINK_LIBRARIES at configure time and writes
# what it found to layer-violations.txt, which the test layers.link reports and fails on.

# Anything that draws, shows windows, opens a desktop or talks to a Secret Service.
set(ORVELA_ABOVE_KERNEL orvela_plat_gfx orvela_plat_ui orvela_plat_headless orvela_plat_sdl
    orvela_plat_credentials PkgConfig::SDL2 PkgConfig::FREETYPE PkgConfig::PNG PkgConfig::SECRET)
# The same libraries named by file or flag rather than by target.
set(ORVELA_ABOVE_KERNEL_FILES "(^|[/:-])(lib)?(SDL2|freetype|png[0-9]*|secret-1)([.-]|$)")

# Collects into out_var every library that target links, directly or through others.
function(orvela_link_closure target out_var)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue item)
    if(item MATCHES "^\\$<LINK_ONLY:(.+)>$")
      set(item ${CMAKE_MATCH_1})
    elseif(item MATCHES "^\\$<")
      continue()
    endif()
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(TARGET ${item})
      get_target_property(type ${item} TYPE)
      set(libs)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(direct ${item} LINK_LIBRARIES)
        if(direct)
          list(APPEND libs ${direct})
        endif()
      endif()
      get_target_property(iface ${item} INTERFACE_LINK_LIBRARIES)
      if(iface)
        list(APPEND libs ${iface})
      endif()
      list(APPEND queue ${libs})
    endif()
  endwhile()
  list(REMOVE_ITEM seen ${target})
  set(${out_var} ${seen} PARENT_SCOPE)
endfunction()

# Every library and program defined in the folder dir (relative to the top) or below it.
function(orvela_targets_in dir out_var)
  set(found)
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs d)
    get_property(subdirs DIRECTORY ${d} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    if(d STREQUAL "${PROJECT_SOURCE_DIR}/${dir}" OR d MATCHES "^${PROJECT_SOURCE_DIR}/${dir}/")
      get_property(targets DIRECTORY ${d} PROPERTY BUILDSYSTEM_TARGETS)
      list(APPEND found ${targets})
    endif()
  endwhile()
  set(${out_var} ${found} PARENT_SCOPE)
endfunction()

# orvela_layer_check(KERNEL_ONLY <folders...> PENDING <folders...>): the libraries of the
# KERNEL_ONLY folders link nothing above the kernel (the test fails otherwise); those of the
# PENDING folders are reported only.
function(orvela_layer_check)
  cmake_parse_arguments(L "" "" "KERNEL_ONLY;PENDING" ${ARGN})
  set(report "")
  set(notes "")
  foreach(dir ${L_KERNEL_ONLY} ${L_PENDING})
    orvela_targets_in(${dir} libs)
    foreach(lib ${libs})
      orvela_link_closure(${lib} closure)
      set(bad)
      foreach(item ${closure})
        if(item IN_LIST ORVELA_ABOVE_KERNEL OR
           (NOT TARGET ${item} AND item MATCHES "${ORVELA_ABOVE_KERNEL_FILES}"))
          list(APPEND bad ${item})
        endif()
      endforeach()
      if(bad)
        list(JOIN bad ", " text)
        if(dir IN_LIST L_PENDING)
          string(APPEND notes "${lib} (${dir}, pending) links ${text}\n")
        else()
          string(APPEND report "${lib} (${dir}) links ${text}\n")
          message(WARNING "layer check: ${lib} links ${text}")
        endif()
      endif()
    endforeach()
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/layer-violations.txt "${report}")
  file(WRITE ${CMAKE_BINARY_DIR}/layer-pending.txt "${notes}")
  add_test(NAME layers.link COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR}
           -P ${PROJECT_SOURCE_DIR}/cmake/LayerCheckReport.cmake)
  # The same for include lines, read from the sources when the test runs.
  list(JOIN L_KERNEL_ONLY "," kernel_only_arg)
  list(JOIN L_PENDING "," pending_arg)
  add_test(NAME layers.include COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}
           "-DKERNEL_ONLY=${kernel_only_arg}" "-DPENDING=${pending_arg}"
           -P ${PROJECT_SOURCE_DIR}/cmake/LayerIncludes.cmake)
endfunction()

# orvela_socket_check(PENDING <files...>): the test layers.sockets fails on a socket header
# included outside platform/kernel and the peers (sim/, tests/, fuzz/, bench/); the PENDING
# files are reported only, until they use the platform's socket.
function(orvela_socket_check)
  cmake_parse_arguments(S "" "" "PENDING" ${ARGN})
  list(JOIN S_PENDING "," pending_arg)
  add_test(NAME layers.sockets COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}
           "-DPENDING=${pending_arg}" -P ${PROJECT_SOURCE_DIR}/cmake/SocketIncludes.cmake)
endfunction()
