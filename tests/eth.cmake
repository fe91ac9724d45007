# Ethernet gateway: address helpers, frame codec, gateway protocol, UDP endpoint.
tvr_add_test(tst_eth_address LABELS eth SOURCES tst_eth_address.cpp)
tvr_add_test(tst_eth_codec LABELS eth SOURCES tst_eth_codec.cpp)
tvr_add_test(tst_eth_gateway LABELS eth SOURCES tst_eth_gateway.cpp)
tvr_add_test(tst_eth_udp LABELS eth SOURCES tst_eth_udp.cpp TIMEOUT 60)
