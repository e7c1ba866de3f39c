# The UTF-8 benchmark compares with ICU's conversions (Debian libicu-dev);
# glibc's iconv needs no library of its own.
find_package(ICU REQUIRED COMPONENTS uc)
target_link_libraries(bench_${name} PRIVATE ICU::uc)
