target_link_libraries(${target} PRIVATE rovanta_ui Qt6::Test)

# The power display's partial frames again at the fractional pixel ratios of scaled desks.
foreach(scale 1.25 1.5)
  add_test(NAME ${target}_wave_band_scale_${scale}
           COMMAND ${target} --gtest_filter=WaveBandRepaint.*)
  set_tests_properties(${target}_wave_band_scale_${scale} PROPERTIES
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=${scale}"
                       LABELS unit)
endforeach()
