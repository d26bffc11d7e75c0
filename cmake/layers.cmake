# The program's layers, one static library each (tessarca_<layer>), read from
# the table in README.md's "How the code is laid out": a row
#   | `src/<layer>/` | `src/<used>/`, ... | what it owns |
# names the layers it uses. Each library links only those, and compiles
# with an include folder of its own in the build tree that holds links to
# its own sources and to those of the layers it may reach (what it uses,
# and what they use), so that an include of any other layer's header is not
# found: an include, and so a call, that runs up a layer fails to build.
# scripts/check-layers reads the same rows.

file(STRINGS ${PROJECT_SOURCE_DIR}/README.md layer_rows REGEX "^\\| `src/[a-z]+/` \\|")
if(NOT layer_rows)
  message(FATAL_ERROR "README.md has no layer table (rows \"| `src/<layer>/` | <uses> | ...\")")
endif()
set(tessarca_layers)
foreach(row IN LISTS layer_rows)
  string(REGEX MATCH "^\\| `src/([a-z]+)/` \\|([^|]*)\\|" matched "${row}")
  set(layer ${CMAKE_MATCH_1})
  string(REGEX MATCHALL "`src/[a-z]+/`" used "${CMAKE_MATCH_2}")
  list(TRANSFORM used REPLACE "`src/([a-z]+)/`" "\\1")
  list(APPEND tessarca_layers ${layer})
  set(layer_uses_${layer} ${used})
endforeach()

# Every layer a layer may reach: what it uses, and what those reach.
function(tessarca_reach layer out)
  set(reach)
  foreach(used IN LISTS layer_uses_${layer})
    tessarca_reach(${used} below)
    list(APPEND reach ${used} ${below})
  endforeach()
  list(REMOVE_DUPLICATES reach)
  set(${out} ${reach} PARENT_SCOPE)
endfunction()

foreach(layer IN LISTS tessarca_layers)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${layer}/*.cpp)
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "/platform/posix/")
  else()
    list(FILTER sources EXCLUDE REGEX "/platform/win32/")
  endif()
  add_library(tessarca_${layer} STATIC ${sources})
  target_compile_options(tessarca_${layer} PRIVATE ${TESSARCA_STRICT_WARNINGS})
  tessarca_reach(${layer} reach)
  set(view ${CMAKE_BINARY_DIR}/layers/${layer})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(visible IN LISTS layer reach)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${visible} ${view}/${visible} SYMBOLIC)
  endforeach()
  target_include_directories(tessarca_${layer} PRIVATE ${view})
  foreach(used IN LISTS layer_uses_${layer})
    target_link_libraries(tessarca_${layer} PUBLIC tessarca_${used})
  endforeach()
endforeach()
