# The code under test is compiled into each target as well, so that it carries the fuzzer's
# coverage instrumentation (the shared library is built without it); these objects take the
# place of the library's copies at link time.
set(TVR_ETH_DIR ${PROJECT_SOURCE_DIR}/src/core/eth)
tvr_add_fuzzer(eth_datagram fuzz_eth_datagram.cpp ${TVR_ETH_DIR}/EthFrameCodec.cpp)
tvr_add_fuzzer(eth_discovery fuzz_eth_discovery.cpp
    ${TVR_ETH_DIR}/DiscoveryScan.cpp ${TVR_ETH_DIR}/EthAddress.cpp
    ${TVR_ETH_DIR}/GatewayProtocol.cpp ${TVR_ETH_DIR}/Utf8Text.cpp)
