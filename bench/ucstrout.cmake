# The Unicode printf benchmark loads the shipped modules and compares with
# ICU's ustdio (Debian libicu-dev). The path templates are the program's
# resources.
find_package(ICU REQUIRED COMPONENTS uc io)
target_link_libraries(bench_${name} PRIVATE ICU::io ICU::uc)
target_compile_definitions(bench_${name} PRIVATE KYT_MODULE_DIR="${KYT_MODULE_DIR}")
add_dependencies(bench_${name} kyt_modules)
kyt_program_resources(bench_${name})
