# The mimalloc peer is loaded at run time (it would replace malloc if linked).
find_library(KYT_MIMALLOC_PATH NAMES libmimalloc.so.2 mimalloc)
if(KYT_MIMALLOC_PATH)
  get_filename_component(kyt_mimalloc_real ${KYT_MIMALLOC_PATH} REALPATH)
  target_compile_definitions(bench_memory PRIVATE KYT_MIMALLOC_LIBRARY="${kyt_mimalloc_real}")
endif()
target_link_libraries(bench_memory PRIVATE ${CMAKE_DL_LIBS})
