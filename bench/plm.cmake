# The language-module benchmark opens the built-in module: the path
# templates are the program's resources.
kyt_program_resources(bench_${name})
