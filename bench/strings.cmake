# The symbol table benchmarks compare with Abseil's flat_hash_map (Debian
# libabsl-dev).
find_package(absl REQUIRED)
target_link_libraries(bench_${name} PRIVATE absl::flat_hash_map absl::hash)
