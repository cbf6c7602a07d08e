# The layer rules on small made-up trees: cmake -DWORK_DIR=<scratch> -P layers_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/KestrelLayers.cmake)

if(NOT WORK_DIR)
  message(FATAL_ERROR "usage: cmake -DWORK_DIR=<scratch folder> -P layers_test.cmake")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
file(WRITE ${WORK_DIR}/src/base/base.hpp "#pragma once\n")
file(WRITE ${WORK_DIR}/src/mid/mid.cpp "#include \"mid/mid.hpp\"\n#include \"base/base.hpp\"\n")
file(WRITE ${WORK_DIR}/src/mid/mid.hpp "#pragma once\n#include <vector>\n")
file(WRITE ${WORK_DIR}/src/top/top.cpp "#include \"top/top.hpp\"\n  #  include \"base/base.hpp\"\n#include \"gtest/gtest.h\"\n")
file(WRITE ${WORK_DIR}/src/side/side.cpp "#include \"mid/mid.hpp\"\n")

# One case: the layers with their links (layer:link,link …), and the problems expected.
function(expect_problems name graph expected)
  set(layers "")
  foreach(entry IN LISTS graph)
    string(REPLACE ":" ";" parts "${entry}")
    list(POP_FRONT parts layer)
    string(REPLACE "," ";" links "${parts}")
    list(APPEND layers ${layer})
    set(KESTREL_LAYER_LINKS_${layer} "${links}")
    set(KESTREL_LAYER_FOLDER_${layer} ${layer})
    file(GLOB_RECURSE files ${WORK_DIR}/src/${layer}/*)
    set(KESTREL_LAYER_FILES_${layer} "${files}")
  endforeach()
  kestrel_verify_layers("${layers}" problems)
  if(NOT "${problems}" STREQUAL "${expected}")
    message(SEND_ERROR "${name}:\n  expected: ${expected}\n  found:    ${problems}")
  else()
    message(STATUS "${name}: as expected")
  endif()
endfunction()

# Through links below: top reaches base through mid. Unknown folders (gtest/) are not judged.
expect_problems("downward links only" "base;mid:base;top:mid" "")
expect_problems("two layers linking each other" "base;mid:base,top;top:mid"
  "dependency cycle: mid -> top -> mid")
expect_problems("a cycle reached from outside it" "side:mid;base:top;mid:base;top:mid"
  "dependency cycle: mid -> base -> top -> mid")
expect_problems("an include without the link, also through the layers above" "base;mid;top:mid"
  "src/mid/mid.cpp includes base/, which mid does not link;src/top/top.cpp includes base/, which top does not link")
expect_problems("an include of a layer above" "base;mid:base;side:base;top:mid"
  "src/side/side.cpp includes mid/, which side does not link")
