# Read by CTest after the cases of quorvane_tests are listed: the fault cases
# get the label "faults".
foreach(name IN LISTS quorvane_tests_TESTS)
  if(name MATCHES "(^|/)Faults")
    set_tests_properties("${name}" PROPERTIES LABELS faults)
  endif()
endforeach()
