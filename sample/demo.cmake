# Runs texmill on the bundled sample in a scratch directory and shows what it wrote.
# cmake -DSAMPLE=<make_sample> -DTEXMILL=<texmill> -DDIR=<scratch directory> -P demo.cmake
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")

execute_process(COMMAND "${SAMPLE}" "${DIR}" COMMAND_ERROR_IS_FATAL ANY)

message("\n$ cd ${DIR}\n$ texmill -pak sample.pak -palette q1.lmp -split 2 -preview preview.html")
execute_process(COMMAND "${TEXMILL}" -pak sample.pak -palette q1.lmp -split 2 -preview preview.html
                WORKING_DIRECTORY "${DIR}" RESULT_VARIABLE status OUTPUT_VARIABLE transcript)
message("${transcript}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "texmill exited with status ${status}")
endif()

message("Files in ${DIR}:")
file(GLOB files LIST_DIRECTORIES false RELATIVE "${DIR}" "${DIR}/*")
list(SORT files)
foreach(name IN LISTS files)
  file(SIZE "${DIR}/${name}" size)
  message("  ${name}  ${size} bytes")
endforeach()

foreach(name quake2a.wad quake2b.wad)
  if(NOT EXISTS "${DIR}/${name}")
    message(FATAL_ERROR "the demo did not write ${name}")
  endif()
  file(READ "${DIR}/${name}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "57414432")
    message(FATAL_ERROR "${name} is not a WAD2 file")
  endif()
endforeach()
if(EXISTS "${DIR}/mips.tmp")
  message(FATAL_ERROR "the run left mips.tmp behind")
endif()
if(NOT EXISTS "${DIR}/preview.html")
  message(FATAL_ERROR "the demo did not write preview.html")
endif()
message("\nThe preview page: ${DIR}/preview.html (open it in a web browser)")
