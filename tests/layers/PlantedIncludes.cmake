# cmake/CheckLayers.cmake on a copy of the tree: the copy as it is passes,
# and with bad includes planted in it the check names each with its reason.
#   cmake -DSOURCE_DIR=<tree> -DSCRATCH=<folder> -P PlantedIncludes.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${SCRATCH})
foreach(dir src tools bench tests)
  file(COPY ${SOURCE_DIR}/${dir} DESTINATION ${SCRATCH} FILES_MATCHING PATTERN "*.h" PATTERN "*.cpp")
endforeach()
file(COPY ${SOURCE_DIR}/cmake/Layers.cmake ${SOURCE_DIR}/cmake/CheckLayers.cmake DESTINATION ${SCRATCH}/cmake)

function(check out_result out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SCRATCH} -P ${SCRATCH}/cmake/CheckLayers.cmake
    RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE text)
  string(REGEX REPLACE "[ \n]+" " " text "${text}")  # the message wraps its lines
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

check(result text)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the unplanted copy fails: ${text}")
endif()

# file | line planted at its end | what the check must say
set(plants
  "src/bootloader/Frames.h|#include \"ui/FrontEnds.h\"|(ui is not below bootloader)"
  "src/shell/ExitCodes.h|#include <ui/FrontEnds.h>|(ui is not below shell)"
  "src/shell/ExitCodes.h|#include \"bootloader/Frames.h\"|(bootloader is not below shell)"
  "src/serial/PortChannel.h|#include \"net/Notification.h\"|(net is not below serial)"
  "src/serial/PortChannel.cpp|#include \"platform/posix/PosixSerial.h\"|(posix is not below serial)"
  "src/images/Chips.h|#include \"formats/Json.h\"|(formats is not below images)"
  "src/cli/main.cpp|#include <QWidget>|(a qt header)"
  "src/cli/main.cpp|#include <windows.h>|(a win32 header)"
  "src/ui/Views.h|#include <Windows.h>|(a win32 header)"
  "src/station/Station.cpp|#include <unistd.h>|(a posix header)"
  "src/platform/Clock.h|#include <sys/time.h>|(a posix header)"
  "src/platform/posix/PosixSerial.h|#include \"shell/ExitCodes.h\"|(shell is not below posix)"
  "src/qt/MainWindow.cpp|#include \"win32ui/Forms.h\"|(win32ui is not below qt)"
  "src/win32ui/Forms.cpp|#include \"cli/Commands.h\"|(cli is not below win32ui)"
  "tools/bootsim/BootSim.h|#include \"qt/MainWindow.h\"|(qt is not below bootsim)"
  "tools/bootsim/BootSim.cpp|#include \"bootloader/Frames.h\"|(bootloader is not below bootsim)"
  "tools/mkimage/ProductPacker.cpp|#include <fcntl.h>|(a posix header)"
  "bench/Soak.cpp|#include \"qt/MainWindow.h\"|(qt is not below bench)"
  "src/bootloader/Frames.cpp|#include \"../ui/Views.h\"|(a path round the layers)"
  "src/shell/ExitCodes.h|#include \"src/ui/Views.h\"|(no layer offers this path)"
  "src/net/UdpNotifier.cpp|#include \"Missing.h\"|(a quoted include of nothing in its layer)"
  "tests/unit/ExitCodesTest.cpp|#include <QString>|(a qt header)"
  "src/extra/Stray.cpp|// a file of no layer|src/extra/Stray.cpp: in no layer")

# A layer that names one above it makes a cycle, and through it every layer
# reaches every other: the check refuses the table itself (alone, since it
# would let the includes above through).
file(READ ${SCRATCH}/cmake/Layers.cmake table)
file(APPEND ${SCRATCH}/cmake/Layers.cmake "\nlist(APPEND layer_images_private station)\n")
check(result text)
if(result EQUAL 0 OR NOT text MATCHES "images uses station, which is not below it")
  message(FATAL_ERROR "the check takes a table with a cycle: ${text}")
endif()
file(WRITE ${SCRATCH}/cmake/Layers.cmake "${table}")

# All are planted at once: the check reports every bad include, so each must
# be named with its file, its line and its reason.
foreach(plant ${plants})
  string(REPLACE "|" ";" fields "${plant}")
  list(GET fields 0 file)
  list(GET fields 1 line)
  file(APPEND ${SCRATCH}/${file} "\n${line}\n")
endforeach()
check(result text)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passes a tree with every plant in it")
endif()
set(failures "")
foreach(plant ${plants})
  string(REPLACE "|" ";" fields "${plant}")
  list(GET fields 0 file)
  list(GET fields 1 line)
  list(GET fields 2 expected)
  if(expected MATCHES "^\\(")
    # An include: named with its file, its line and the reason.
    set(reason "${expected}")
    string(FIND "${text}" "${file} (" at_file)
    string(FIND "${text}" ": ${line} ${reason}" at)
    if(at_file EQUAL -1)
      set(at -1)
    endif()
    set(expected "${file}: ${line} ${reason}")
  else()
    string(FIND "${text}" "${expected}" at)
  endif()
  if(at EQUAL -1)
    list(APPEND failures "${expected}")
  endif()
endforeach()
if(failures)
  string(REPLACE ";" "\n" failures "${failures}")
  message(FATAL_ERROR "planted includes the check let through:\n${failures}\nit said: ${text}")
endif()
list(LENGTH plants count)
message(STATUS "each of ${count} planted includes refused")
