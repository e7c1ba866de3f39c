# The loop prints through the error manager's and the path templates' texts,
# which are the program's resources.
kyt_program_resources(bench_${name})
