# The built bundle, loaded through the project's own VST3 host (no JUCE in these binaries:
# the only JUCE in the process is the bundle's).
set(corvelane_bundle_file "$<TARGET_GENEX_EVAL:Corvelane_VST3,$<TARGET_PROPERTY:Corvelane_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")

add_executable(corvelane_bundle_reliability_tests BundleSupport.h BundleSupport.cpp BundleReliabilityTests.cpp)
target_link_libraries(corvelane_bundle_reliability_tests PRIVATE corvelane_vst3host corvelane_warnings GTest::gtest_main)
target_compile_definitions(corvelane_bundle_reliability_tests PRIVATE CORVELANE_TEST_BUNDLE="${corvelane_bundle_file}")
add_dependencies(corvelane_bundle_reliability_tests Corvelane_VST3)
corvelane_discover_tests(corvelane_bundle_reliability_tests TIMEOUT 60 LABELS reliability)

if(NOT CORVELANE_SANITIZE)
  add_executable(corvelane_bundle_rt_tests BundleSupport.h BundleSupport.cpp BundleRealtimeTests.cpp
    $<TARGET_OBJECTS:corvelane_rt_probe>)
  target_link_libraries(corvelane_bundle_rt_tests PRIVATE corvelane_vst3host corvelane_warnings GTest::gtest_main ${CMAKE_DL_LIBS})
  target_compile_definitions(corvelane_bundle_rt_tests PRIVATE CORVELANE_TEST_BUNDLE="${corvelane_bundle_file}")
  set_target_properties(corvelane_bundle_rt_tests PROPERTIES ENABLE_EXPORTS ON)
  add_dependencies(corvelane_bundle_rt_tests Corvelane_VST3)
  corvelane_discover_tests(corvelane_bundle_rt_tests TIMEOUT 60 LABELS reliability)
endif()
