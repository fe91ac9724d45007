#pragma once

// Tests that need what wine's socket layer does not carry say so and skip there (they run on
// Linux and on Windows itself).

#include <QTest>

#ifdef Q_OS_WIN
// Defined in support/WineTestEnv.cpp, which every Windows test links.
bool underWine();
#else
inline bool underWine()
{
    return false;
}
#endif

// Wine binds a UDP socket that asks for a local address other than 127.0.0.1, or for one the
// host lacks, to the wildcard address (its stand-in for Windows' binding to an interface): such
// a peer's datagrams come from 127.0.0.1, and the bind to a foreign address does not fail.
#define TVR_SKIP_UNDER_WINE_ADDRESS_BIND()                                                         \
    do {                                                                                           \
        if (underWine())                                                                           \
            QSKIP("wine binds a UDP socket asked for 127.0.0.x (x > 1) or a foreign address to "   \
                  "the wildcard address: source addresses and failing binds cannot be shown");     \
    } while (false)
