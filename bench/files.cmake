# The compressed-file benchmark compares with libdeflate (Debian libdeflate-dev).
target_include_directories(bench_${name} PRIVATE ${LIBDEFLATE_INCLUDE_DIR})
target_link_libraries(bench_${name} PRIVATE ${LIBDEFLATE_LIBRARY})
