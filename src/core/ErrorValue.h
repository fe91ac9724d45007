#pragma once

#include <QString>

// An error as a value: what went wrong (an enumerator of the reporting area's 'Code', whose
// None means no error), the numbers its message names and a text it quotes (the system's own
// error text, or the input that was refused). The window and the command line each make
// their user text from it, so the core carries no user language.
template <typename Code> struct ErrorValue {
    Code code = Code::None;
    qint64 at = 0; // line number or byte offset, where the message names one
    qint64 n1 = 0;
    qint64 n2 = 0;
    QString text;

    ErrorValue() = default;
    explicit ErrorValue(Code c, qint64 at_ = 0, qint64 n1_ = 0, qint64 n2_ = 0,
                        QString text_ = QString())
        : code(c), at(at_), n1(n1_), n2(n2_), text(std::move(text_))
    {
    }

    explicit operator bool() const { return code != Code::None; }
    bool operator==(const ErrorValue &o) const
    {
        return code == o.code && at == o.at && n1 == o.n1 && n2 == o.n2 && text == o.text;
    }
    bool operator!=(const ErrorValue &o) const { return !(*this == o); }
};
