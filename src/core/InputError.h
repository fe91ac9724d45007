#pragma once

#include "core/ErrorValue.h"

// What is wrong with values typed or imported: the sender's form, the transmit list and its
// file, the find bar. 'text' and the numbers as listed.
enum class InputErrc {
    None,
    NumberFormat,      // text: the word that is no number
    SendDataFormat,    // text: the data field
    SendStdIdRange,    // a standard identifier above 7FF
    SendExtIdRange,    // an extended identifier above 1FFFFFFF
    SearchDataFormat,  // text: the word
    SearchDataTooLong, // n1: the most bytes a frame holds
    SearchIdFormat,    // text: the identifier field
    SearchEmpty,       // neither identifiers nor data
    TxStdIdRange,
    TxExtIdRange,
    TxLength,
    TxDataTooLong,
    TxRemoteCounter,
    TxByteOutside,
    TxJsonFormat, // text: the parser's error text
    TxNotList,
    TxRowValue, // at: the row, counted from 1
    TxRowData,  // at: the row
    TxRowGen,   // at: the row, text: the unknown method
};

using InputError = ErrorValue<InputErrc>;
