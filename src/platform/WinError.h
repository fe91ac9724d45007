#pragma once

#include <QString>

// The system's text for a Windows or Winsock error code, with the code: "Access is denied. (5)".
QString windowsErrorText(unsigned long code);
