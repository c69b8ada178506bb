# -DGENERATOR=<make_resources> -DCOMMITTED=<resources folder> -DWORK=<scratch folder>
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${GENERATOR}" "${WORK}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make_resources failed: ${rc}")
endif()
foreach(name bitmap101.bmp bitmap102.bmp corvane.ico logo.gif 256-1.bmp)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                  "${WORK}/${name}" "${COMMITTED}/${name}" RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${name} made again differs from the committed file; "
                        "run make_resources resources/ and commit the result")
  endif()
endforeach()
