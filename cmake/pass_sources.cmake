# The files of riskfit's blocked likelihood pass under `root`: `options` for
# all of them, and each vector unit's kernels compiled for that unit (the
# pass runs them only on a processor that has it). Source properties belong
# to the directory that sets them: the top level and fuzz/ each call this.
function(riskfit_pass_sources root options)
  file(GLOB pass_files ${root}/estimation/blocked_likelihood.cpp ${root}/estimation/pass_*.cpp
    ${root}/estimation/side_fits.cpp)
  if(options)
    set_property(SOURCE ${pass_files} APPEND PROPERTY COMPILE_OPTIONS ${options})
  endif()
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
    # The kernels start on whole cache lines, so that their loops lie alike
    # in the lines whatever code comes before them.
    set_property(SOURCE ${root}/estimation/pass_kernels_avx2.cpp APPEND PROPERTY COMPILE_OPTIONS -mavx2 -mfma
      -falign-functions=64)
    set_property(SOURCE ${root}/estimation/pass_kernels_avx512.cpp APPEND PROPERTY COMPILE_OPTIONS
      -mavx512f -mavx512dq -falign-functions=64)
  endif()
endfunction()
