# The benchmark reads the program's own resources.
kyt_program_resources(bench_resources)
