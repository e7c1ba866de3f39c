# The benchmark runs the program itself.
target_compile_definitions(bench_corvane PRIVATE KYT_CORVANE="$<TARGET_FILE:corvane>")
add_dependencies(bench_corvane corvane)
