set(TVR_DBC_DIR ${PROJECT_SOURCE_DIR}/src/core/dbc)
tvr_add_fuzzer(dbc_parser fuzz_dbc_parser.cpp ${TVR_DBC_DIR}/DbcDatabase.cpp
    ${TVR_DBC_DIR}/DbcParser.cpp)
