// The DBC reader: one statement at a time, a small hand-written lexer, no regular
// expressions. A statement that cannot be read is reported with its line and skipped; the
// rest of the file still loads.
#include "core/dbc/DbcDatabase.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <cmath>

namespace
{

// Statements that end with ';' and may run over several lines.
bool endsWithSemicolon(QStringView kw)
{
    // These keywords are joined across lines until their ';'. BO_, SG_, BU_, BS_, NS_ and VERSION
    // are absent, so each of those is read from its own line alone.
    static const char *const kws[] = {
        "CM_",         "BA_DEF_",      "BA_DEF_DEF_", "BA_",         "VAL_",
        "VAL_TABLE_",  "SIG_VALTYPE_", "BA_DEF_REL_", "BA_REL_",     "BA_DEF_DEF_REL_",
        "BU_SG_REL_",  "BU_EV_REL_",   "BU_BO_REL_",  "SG_MUL_VAL_", "BO_TX_BU_",
        "EV_",         "ENVVAR_DATA_", "SIG_GROUP_",  "SGTYPE_",     "SIG_TYPE_REF_",
        "SGTYPE_VAL_", "CAT_DEF_",     "CAT_",        "FILTER",      "SIG_VALTYPE_"};
    for (const char *k : kws)
        if (kw == QLatin1String(k)) return true;
    return false;
}

bool isTopKeyword(QStringView kw)
{
    // A line starting with any of these ends run()'s search for a missing ';'.
    return endsWithSemicolon(kw) || kw == QLatin1String("BO_") || kw == QLatin1String("SG_") ||
           kw == QLatin1String("BU_") || kw == QLatin1String("BS_") || kw == QLatin1String("NS_") ||
           kw == QLatin1String("VERSION");
}

QStringView firstWord(QStringView line)
{
    int i = 0;
    while (i < line.size() && line[i].isSpace())
        ++i;
    int j = i;
    // Stops at ':' too, so "BS_:" and "BU_: A B" yield the keyword alone; a blank line gives an
    // empty view.
    while (j < line.size() && !line[j].isSpace() && line[j] != QLatin1Char(':'))
        ++j;
    return line.mid(i, j - i);
}

struct Token {
    enum Type { End, Word, String, Punct };
    Type type = End;
    QString text; // a word or a string's contents
    QChar punct;
};

class Lexer
{
public:
    explicit Lexer(QStringView s) : m_s(s) {}

    // Each call skips whitespace and returns one token: a quoted string, one punctuation
    // character, or a word running to the next space, punctuation or quote. Signs, dots and
    // letters stay inside words, so "1+", "-1.5e3" and "m3M" are each one word.
    Token next()
    {
        Token t;
        while (m_i < m_s.size() && m_s[m_i].isSpace())
            ++m_i;
        if (m_i >= m_s.size()) return t;
        const QChar c = m_s[m_i];
        if (c == QLatin1Char('"')) {
            t.type = Token::String;
            ++m_i;
            while (m_i < m_s.size() && m_s[m_i] != QLatin1Char('"')) {
                // A backslash makes the next character literal and is itself dropped; a backslash
                // as the last character is kept.
                if (m_s[m_i] == QLatin1Char('\\') && m_i + 1 < m_s.size()) ++m_i;
                t.text += m_s[m_i++];
            }
            // An unclosed string returns its partial text and sets the flag; the next call returns
            // End because the position is at the end.
            if (m_i >= m_s.size()) {
                m_unterminated = true;
                return t;
            }
            ++m_i;
            return t;
        }
        if (isPunct(c)) {
            t.type = Token::Punct;
            t.punct = c;
            ++m_i;
            return t;
        }
        const int b = m_i;
        while (m_i < m_s.size() && !m_s[m_i].isSpace() && !isPunct(m_s[m_i]) &&
               m_s[m_i] != QLatin1Char('"'))
            ++m_i;
        t.type = Token::Word;
        t.text = m_s.mid(b, m_i - b).toString();
        return t;
    }

    bool unterminated() const { return m_unterminated; }

private:
    static bool isPunct(QChar c)
    {
        switch (c.unicode()) {
        case ':':
        case ';':
        case '|':
        case '@':
        case '(':
        case ')':
        case ',':
        case '[':
        case ']':
            return true;
        default:
            return false;
        }
    }

    QStringView m_s;
    int m_i = 0;
    bool m_unterminated = false;
};

// A statement's tokens with checked accessors; the first failure keeps its description.
class Reader
{
public:
    // The whole statement is tokenized up front, so lookahead is a plain index and the
    // unterminated flag is known before parsing starts.
    explicit Reader(QStringView s)
    {
        Lexer lex(s);
        for (;;) {
            Token t = lex.next();
            if (t.type == Token::End) break;
            m_tokens.push_back(std::move(t));
        }
        m_unterminated = lex.unterminated();
    }

    // Once one accessor fails, the others return empty values without advancing, so a handler can
    // chain calls and test ok() once.
    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    bool atEnd() const { return m_pos >= m_tokens.size(); }
    bool unterminated() const { return m_unterminated; }

    const Token *peek() const { return atEnd() ? nullptr : &m_tokens[m_pos]; }
    bool peekPunct(char c) const
    {
        const Token *t = peek();
        return t && t->type == Token::Punct && t->punct == QLatin1Char(c);
    }
    bool peekWord(const char *w) const
    {
        const Token *t = peek();
        return t && t->type == Token::Word && t->text == QLatin1String(w);
    }

    QString word(const char *what)
    {
        const Token *t = take(Token::Word, what);
        return t ? t->text : QString();
    }
    QString string(const char *what)
    {
        const Token *t = take(Token::String, what);
        return t ? t->text : QString();
    }
    void punct(char c)
    {
        if (!ok()) return;
        // On a mismatch the position stays put and the expected character, quoted, becomes the
        // error.
        if (!peekPunct(c)) {
            fail(QStringLiteral("'%1'").arg(QLatin1Char(c)));
            return;
        }
        ++m_pos;
    }
    bool optionalPunct(char c)
    {
        if (!ok() || !peekPunct(c)) return false;
        ++m_pos;
        return true;
    }
    double number(const char *what)
    {
        const QString w = word(what);
        if (!ok()) return 0;
        bool good = false;
        const double v = w.toDouble(&good);
        // Non-finite results are rejected, so accepted factors and offsets are finite.
        if (!good || !std::isfinite(v)) fail(QString::fromLatin1(what));
        return v;
    }
    // A range limit: a number too large for a double stands for infinity.
    double bound(const char *what)
    {
        const QString w = word(what);
        if (!ok()) return 0;
        bool good = false;
        const double v = w.toDouble(&good);
        if (good) return v;
        static const QRegularExpression numeric(QStringLiteral("^[-+]?[0-9.]+[eE][-+]?[0-9]+$"));
        if (numeric.match(w).hasMatch())
            return w.startsWith(QLatin1Char('-')) ? -HUGE_VAL : HUGE_VAL;
        fail(QString::fromLatin1(what));
        return 0;
    }
    qint64 integer(const char *what)
    {
        const QString w = word(what);
        if (!ok()) return 0;
        bool good = false;
        // Only whole decimal numbers pass; "1.0" fails here.
        const qint64 v = w.toLongLong(&good);
        if (!good) fail(QString::fromLatin1(what));
        return v;
    }
    quint64 unsignedInteger(const char *what)
    {
        const QString w = word(what);
        if (!ok()) return 0;
        bool good = false;
        const quint64 v = w.toULongLong(&good);
        if (!good) fail(QString::fromLatin1(what));
        return v;
    }
    void fail(const QString &expected)
    {
        // Keeps the first error, which names what the parse expected at the earliest failing
        // token.
        if (ok()) m_error = expected;
    }

private:
    const Token *take(Token::Type type, const char *what)
    {
        if (!ok()) return nullptr;
        if (atEnd() || m_tokens[m_pos].type != type) {
            fail(QString::fromLatin1(what));
            return nullptr;
        }
        return &m_tokens[m_pos++];
    }

    std::vector<Token> m_tokens;
    size_t m_pos = 0;
    bool m_unterminated = false;
    QString m_error;
};

// Holds a BA_DEF_ definition as far as it is used: the type word, the ENUM values in order (BA_
// values for VFrameFormat index into them), and any BA_DEF_DEF_ default.
struct AttrDef {
    QString type; // INT, HEX, FLOAT, STRING, ENUM
    QStringList enumValues;
    QString defaultValue;
    bool hasDefault = false;
};

class Parser
{
public:
    Parser(DbcDatabase &db, DbcFileInfo &info, int fileIndex)
        : m_db(db), m_info(info), m_fileIndex(fileIndex)
    {
    }

    void run(const QString &text);

private:
    void statement(QStringView kw, QStringView text, int line);
    bool message(Reader &r, int line, const QString &text);
    bool signal(Reader &r, int line, const QString &text);
    bool comment(Reader &r);
    bool attrDef(Reader &r);
    bool attrDefault(Reader &r);
    bool attr(Reader &r);
    bool valueTable(Reader &r);
    bool valueType(Reader &r);
    void finishMessage();
    void applyDefaults();

    // rawId is the identifier as statements write it: bit 31 marks an extended frame and the low
    // 29 bits hold the number. A message from another loaded file gives null without setting
    // m_refIssue, so callers end the statement quietly; only a missing message is reported, as
    // UnknownMessage.
    DbcMessage *message(quint64 rawId)
    {
        DbcMessage *m = m_db.findMutable(quint32(rawId & 0x1FFFFFFF), (rawId & 0x80000000u) != 0);
        // Only messages of this file are changed by its statements.
        if (m && m->fileIndex != m_fileIndex) return nullptr;
        if (!m) m_refIssue = DbcIssue::UnknownMessage;
        return m;
    }
    DbcSignal *signal(DbcMessage *m, const QString &name)
    {
        // Returns the first signal with the name, and sets UnknownSignal when there is none.
        for (DbcSignal &s : m->signalList)
            if (s.name == name) return &s;
        m_refIssue = DbcIssue::UnknownSignal;
        return nullptr;
    }
    // The text is trimmed and cut to 200 characters. Only issues with skipped true (the errors)
    // count toward skippedLines; warnings pass false.
    void issue(DbcIssue::Kind kind, int line, QStringView text, const QString &detail,
               bool skipped = true)
    {
        DbcIssue i;
        i.kind = kind;
        i.file = m_info.path;
        i.line = line;
        i.text = text.trimmed().left(200).toString();
        i.detail = detail;
        m_db.addIssue(std::move(i));
        if (skipped) ++m_info.skippedLines;
    }

    DbcDatabase &m_db;
    DbcFileInfo &m_info;
    int m_fileIndex;
    // The message that SG_ lines join. It is reset only by the next BO_ and at the end of the
    // file, so an SG_ line that follows other statements still joins the last message.
    DbcMessage *m_current = nullptr;
    bool m_inDuplicate = false;
    // Either -1 or the DbcIssue::Kind of a failed message or signal lookup in the current
    // statement. statement() resets it and reports that kind in place of BadLine.
    int m_refIssue = -1;
    // Holds this file's definitions only, by name; a later BA_DEF_ of the same name replaces the
    // earlier one.
    QHash<QString, AttrDef> m_attrDefs;
    // Keyed like DbcDatabase's key(): the identifier, with bit 31 set for extended frames.
    QSet<quint32> m_explicitCycle; // messages with their own GenMsgCycleTime
    QSet<quint32> m_explicitFormat;
    // Indices into the database's messages that this file added; unlike pointers, they survive the
    // vector growing as more messages are added.
    std::vector<size_t> m_ownMessages;
    // Names longer than the 32 characters some tools allow, given as attributes; applied at
    // the end so that the file's other statements find the short names.
    struct LongName {
        quint64 id;
        QString signal; // empty: the message's own name
        QString name;
    };
    std::vector<LongName> m_longNames;
};

void Parser::run(const QString &text)
{
    const QStringView all(text);
    int pos = 0;
    int lineNo = 0;
    bool inNs = false;
    // Returns the next line without its '\n' and any trailing '\r', moves pos past the newline and
    // sets lineNo to that line's 1-based number. It returns false once pos passes the end.
    auto nextLine = [&](QStringView &line) {
        if (pos >= all.size()) return false;
        int e = all.indexOf(QLatin1Char('\n'), pos);
        if (e < 0) e = int(all.size());
        line = all.mid(pos, e - pos);
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        pos = e + 1;
        ++lineNo;
        return true;
    };
    QStringView line;
    while (nextLine(line)) {
        if (line.trimmed().isEmpty()) continue;
        // The NS_ block lists symbol names on indented lines, some of them keywords.
        if (inNs) {
            // Inside NS_, indented lines are symbol names and are skipped; the first line starting
            // in column 0 ends the block and is read as a statement.
            if (line[0].isSpace()) continue;
            inNs = false;
        }
        const QStringView kw = firstWord(line);
        if (kw == QLatin1String("NS_")) {
            inNs = true;
            continue;
        }
        // Issues of a joined statement carry the number of its first line.
        const int first = lineNo;
        QString joined;
        QStringView stmt = line;
        if (endsWithSemicolon(kw)) {
            // Join lines until the ';' that ends the statement, outside quotes; a line that
            // starts a new statement ends the search.
            joined = line.toString();
            // True when s has a ';' outside quotes. Inside quotes a backslash skips the next
            // character, so an escaped quote does not close the string.
            auto complete = [](const QString &s) {
                bool quoted = false;
                for (int i = 0; i < s.size(); ++i) {
                    const QChar c = s[i];
                    if (c == QLatin1Char('\\') && quoted) {
                        ++i;
                        continue;
                    }
                    if (c == QLatin1Char('"'))
                        quoted = !quoted;
                    else if (c == QLatin1Char(';') && !quoted)
                        return true;
                }
                return false;
            };
            bool done = complete(joined);
            while (!done) {
                const int savePos = pos;
                const int saveLine = lineNo;
                QStringView more;
                if (!nextLine(more)) break;
                // A keyword line met while a string is still open is taken as string text and
                // joined.
                if (isTopKeyword(firstWord(more)) && !more.trimmed().isEmpty()) {
                    // Quotes balanced and a new statement: this one lacks its ';'.
                    bool quoted = false;
                    for (QChar c : joined)
                        if (c == QLatin1Char('"')) quoted = !quoted;
                    if (!quoted) {
                        // Rewinding pos and lineNo makes the next loop pass read that line again
                        // as its own statement.
                        pos = savePos;
                        lineNo = saveLine;
                        break;
                    }
                }
                // Joined lines keep their '\n', so a multi-line comment's text contains the line
                // breaks.
                joined += QLatin1Char('\n');
                joined += more;
                done = complete(joined);
            }
            // Reached at the end of the file, or at a new statement, with no ';' found: the joined
            // text is reported as BadLine and skipped.
            if (!done) {
                issue(DbcIssue::BadLine, first, joined, QStringLiteral("';' at the end"));
                continue;
            }
            stmt = joined;
        }
        statement(kw, stmt, first);
    }
    finishMessage();
    applyDefaults();
}

void Parser::statement(QStringView kw, QStringView text, int line)
{
    const QString lineText = text.toString();
    Reader r(text);
    // Consumes the keyword itself, so each handler starts at its first argument.
    r.word("keyword");
    m_refIssue = -1;
    bool ok = true;
    if (kw == QLatin1String("VERSION")) {
        m_info.version = r.string("a quoted version");
        ok = r.ok();
    } else if (kw == QLatin1String("BS_") || kw == QLatin1String("BU_")) {
        // Only the ':' is checked; the node names after BU_: and the BS_ list are not read.
        r.punct(':');
        ok = r.ok();
    } else if (kw == QLatin1String("BO_")) {
        finishMessage();
        ok = message(r, line, lineText);
    } else if (kw == QLatin1String("SG_")) {
        // SG_ lines of a duplicate message are dropped without an issue each, since addMessage
        // reported the duplicate once.
        if (m_inDuplicate) return;
        if (!m_current) {
            issue(DbcIssue::BadLine, line, text, QStringLiteral("a BO_ line before the signal"));
            return;
        }
        ok = signal(r, line, lineText);
    } else if (kw == QLatin1String("CM_")) {
        ok = comment(r);
    } else if (kw == QLatin1String("BA_DEF_")) {
        ok = attrDef(r);
    } else if (kw == QLatin1String("BA_DEF_DEF_")) {
        ok = attrDefault(r);
    } else if (kw == QLatin1String("BA_")) {
        ok = attr(r);
    } else if (kw == QLatin1String("VAL_")) {
        ok = valueTable(r);
    } else if (kw == QLatin1String("SIG_VALTYPE_")) {
        ok = valueType(r);
    } else {
        // Sections this reader has no use for.
        return;
    }
    // An unclosed string outranks any other error, since the tokens after it are missing.
    if (r.unterminated()) {
        issue(DbcIssue::BadLine, line, text, QStringLiteral("a closing '\"'"));
        return;
    }
    // A failed lookup is reported by its kind. The detail is the reader's error only when parsing
    // also failed, and empty otherwise.
    if (!ok && m_refIssue >= 0) {
        issue(DbcIssue::Kind(m_refIssue), line, text, r.ok() ? QString() : r.error());
        return;
    }
    if (!ok) issue(DbcIssue::BadLine, line, text, r.error());
}

bool Parser::message(Reader &r, int line, const QString &text)
{
    m_inDuplicate = false;
    DbcMessage m;
    // Read in order: identifier, name, ':', length, sender. The reader fails at the first missing
    // part and later calls do nothing.
    const quint64 rawId = r.unsignedInteger("a message identifier");
    m.name = r.word("a message name");
    r.punct(':');
    const qint64 len = r.integer("a message length");
    m.sender = r.word("a sender");
    if (!r.ok()) return false;
    if (rawId > 0xFFFFFFFFu) {
        r.fail(QStringLiteral("an identifier of at most 32 bits"));
        return false;
    }
    m.ext = (rawId & 0x80000000u) != 0;
    // Bit 31 marks an extended identifier: 2147484672 (0x80000400) gives extended id 0x400.
    // Without bit 31 the low 31 bits are kept, so the 29-bit check below can reject larger values.
    m.id = quint32(rawId & (m.ext ? 0x1FFFFFFFu : 0x7FFFFFFFu));
    if (!m.ext && m.id > CanFrame::kStdIdMask) {
        // Some files give extended identifiers without bit 31.
        m.ext = true;
    }
    if (m.id > CanFrame::kExtIdMask) {
        r.fail(QStringLiteral("an identifier of at most 29 bits"));
        return false;
    }
    if (len < 0 || len > 64) {
        r.fail(QStringLiteral("a length of 0 to 64 bytes"));
        return false;
    }
    m.length = int(len);
    m.fileIndex = m_fileIndex;
    m.line = line;
    // A duplicate key gives null: the first definition stays, addMessage has recorded a
    // DuplicateMessage warning, and the statement still returns true, so no BadLine follows.
    m_current = m_db.addMessage(std::move(m), m_info.path, line, text.trimmed().left(200));
    if (m_current) {
        m_ownMessages.push_back(size_t(m_current - m_db.messages().data()));
        ++m_info.messages;
    } else {
        m_inDuplicate = true;
    }
    return true;
}

bool Parser::signal(Reader &r, int line, const QString &text)
{
    Q_UNUSED(text)
    DbcSignal s;
    s.name = r.word("a signal name");
    if (!r.ok()) return false;
    // A word before ':' is the multiplexer indicator: "M" marks the multiplexer and "mN" a signal
    // selected by raw value N. A trailing "M" is dropped, so "m3M" is only read as selected by 3
    // and is not made this message's multiplexer.
    if (!r.peekPunct(':')) {
        const QString m = r.word("a multiplexer indicator or ':'");
        if (!r.ok()) return false;
        if (m == QLatin1String("M")) {
            s.mux = DbcSignal::Multiplexer;
        } else if (m.startsWith(QLatin1Char('m'))) {
            QString digits = m.mid(1);
            // "m3M": multiplexed by the main multiplexer and itself one for others.
            if (digits.endsWith(QLatin1Char('M'))) digits.chop(1);
            bool good = false;
            // An "m" with no digits fails here, because toULongLong rejects the empty text.
            s.muxValue = digits.toULongLong(&good);
            if (!good) {
                r.fail(QStringLiteral("a multiplexer indicator (M or mN)"));
                return false;
            }
            s.mux = DbcSignal::Multiplexed;
        } else {
            r.fail(QStringLiteral("a multiplexer indicator (M or mN)"));
            return false;
        }
    }
    r.punct(':');
    s.startBit = int(r.integer("a start bit"));
    r.punct('|');
    s.length = int(r.integer("a bit length"));
    r.punct('@');
    // "1+" arrives as one word because '+' and '-' are word characters; both of its characters are
    // checked below.
    const QString order = r.word("a byte order and sign (e.g. 1+)");
    if (!r.ok()) return false;
    if (order.size() != 2 || (order[0] != QLatin1Char('0') && order[0] != QLatin1Char('1')) ||
        (order[1] != QLatin1Char('+') && order[1] != QLatin1Char('-'))) {
        r.fail(QStringLiteral("a byte order and sign (e.g. 1+)"));
        return false;
    }
    s.littleEndian = order[0] == QLatin1Char('1');
    s.isSigned = order[1] == QLatin1Char('-');
    r.punct('(');
    s.factor = r.number("a factor");
    r.punct(',');
    s.offset = r.number("an offset");
    r.punct(')');
    r.punct('[');
    // Limits may overflow a double; bound() turns such limits into infinities instead of failing.
    s.minimum = r.bound("a minimum");
    r.punct('|');
    s.maximum = r.bound("a maximum");
    r.punct(']');
    s.unit = r.string("a quoted unit");
    if (!r.ok()) return false;
    // Receivers may be separated by commas, spaces or both.
    while (!r.atEnd()) {
        if (r.optionalPunct(',')) continue;
        s.receivers << r.word("a receiver");
        if (!r.ok()) return false;
    }
    // Checked only after the whole line has parsed, so a syntax error earlier in the line takes
    // precedence.
    if (s.length < 1) {
        r.fail(QStringLiteral("a bit length of 1 or more"));
        return false;
    }
    // A signal that does not compile is still added, with a warning that is not counted as a
    // skipped line.
    if (!s.compile())
        issue(DbcIssue::BadSignalBits, line, text,
              QStringLiteral("bits %1|%2 do not fit in 64 bytes; the signal is not decoded")
                  .arg(s.startBit)
                  .arg(s.length),
              false);
    // Both signals with the repeated name are kept; only a warning is recorded.
    for (const DbcSignal &o : m_current->signalList) {
        if (o.name == s.name) {
            issue(DbcIssue::DuplicateSignal, line, text, s.name, false);
            break;
        }
    }
    // A second multiplexer rejects the whole SG_ line, so that signal is not added.
    if (s.mux == DbcSignal::Multiplexer && m_current->muxIndex >= 0) {
        r.fail(QStringLiteral("one multiplexer signal per message"));
        return false;
    }
    // muxIndex is set before push_back, so it is the new signal's index.
    if (s.mux == DbcSignal::Multiplexer) m_current->muxIndex = int(m_current->signalList.size());
    m_current->signalList.push_back(std::move(s));
    ++m_info.signalCount;
    return true;
}

void Parser::finishMessage()
{
    m_current = nullptr;
}

bool Parser::comment(Reader &r)
{
    // A general comment with no object is parsed and dropped.
    if (r.peek() && r.peek()->type == Token::String) {
        r.string("a comment");
        return r.ok();
    }
    const QString what = r.word("BU_, BO_, SG_, EV_ or a quoted comment");
    if (!r.ok()) return false;
    if (what == QLatin1String("BO_")) {
        const quint64 id = r.unsignedInteger("a message identifier");
        const QString text = r.string("a quoted comment");
        if (!r.ok()) return false;
        DbcMessage *m = message(id);
        // Null with m_refIssue unset means the message belongs to another file: the comment is
        // ignored and no issue is recorded. VAL_ and SIG_VALTYPE_ handle this case the same way.
        if (!m) return m_refIssue < 0;
        m->comment = text;
        return true;
    }
    if (what == QLatin1String("SG_")) {
        const quint64 id = r.unsignedInteger("a message identifier");
        const QString name = r.word("a signal name");
        const QString text = r.string("a quoted comment");
        if (!r.ok()) return false;
        DbcMessage *m = message(id);
        if (!m) return m_refIssue < 0;
        DbcSignal *s = signal(m, name);
        // signal() has set UnknownSignal, which statement() reports.
        if (!s) return false;
        s->comment = text;
        return true;
    }
    // Node and environment-variable comments are checked for form and then dropped.
    if (what == QLatin1String("BU_") || what == QLatin1String("EV_")) {
        r.word("a name");
        r.string("a quoted comment");
        return r.ok();
    }
    r.fail(QStringLiteral("BU_, BO_, SG_, EV_ or a quoted comment"));
    return false;
}

bool Parser::attrDef(Reader &r)
{
    // The optional object type word is consumed and not stored.
    if (r.peek() && r.peek()->type == Token::Word) r.word("an object type");
    const QString name = r.string("a quoted attribute name");
    AttrDef d;
    d.type = r.word("INT, HEX, FLOAT, STRING or ENUM");
    if (!r.ok()) return false;
    // For INT, HEX and FLOAT the limits that follow are not read; only the type word is checked.
    if (d.type == QLatin1String("ENUM")) {
        // ENUM values run to the ';' and may be separated by commas or spaces.
        while (!r.atEnd() && !r.peekPunct(';')) {
            if (r.optionalPunct(',')) continue;
            d.enumValues << r.string("a quoted enumeration value");
            if (!r.ok()) return false;
        }
    } else if (d.type != QLatin1String("INT") && d.type != QLatin1String("HEX") &&
               d.type != QLatin1String("FLOAT") && d.type != QLatin1String("STRING")) {
        r.fail(QStringLiteral("INT, HEX, FLOAT, STRING or ENUM"));
        return false;
    }
    m_attrDefs.insert(name, d);
    return true;
}

bool Parser::attrDefault(Reader &r)
{
    const QString name = r.string("a quoted attribute name");
    if (!r.ok()) return false;
    const Token *t = r.peek();
    if (!t || t->type == Token::Punct) {
        r.fail(QStringLiteral("a default value"));
        return false;
    }
    // A default may be a quoted string or a bare word such as a number.
    QString value = t->type == Token::String ? r.string("a value") : r.word("a value");
    auto it = m_attrDefs.find(name);
    // A default for an attribute not defined earlier in this file is accepted and dropped.
    if (it != m_attrDefs.end()) {
        it->defaultValue = value;
        it->hasDefault = true;
    }
    return r.ok();
}

bool Parser::attr(Reader &r)
{
    const QString name = r.string("a quoted attribute name");
    if (!r.ok()) return false;
    DbcMessage *m = nullptr;
    // For a BO_ target, a missing message fails the statement, while a message of another file
    // leaves m null, so the value is parsed and ignored.
    if (r.peekWord("BO_")) {
        r.word("BO_");
        const quint64 id = r.unsignedInteger("a message identifier");
        if (!r.ok()) return false;
        m = message(id);
        if (!m && m_refIssue >= 0) return false;
    } else if (r.peekWord("SG_")) {
        r.word("SG_");
        const quint64 id = r.unsignedInteger("a message identifier");
        const QString sig = r.word("a signal name");
        const Token *t = r.peek();
        // Of signal attributes, only SystemSignalLongSymbol is kept. It is queued for
        // applyDefaults with the identifier as written, and the signal is not looked up here.
        if (r.ok() && name == QLatin1String("SystemSignalLongSymbol") && t &&
            t->type == Token::String)
            m_longNames.push_back({id, sig, t->text});
    } else if (r.peekWord("BU_") || r.peekWord("EV_")) {
        // Consumes either BU_ or EV_; the text only labels a failure.
        r.word("BU_");
        r.word("a name");
    }
    const Token *t = r.peek();
    if (!r.ok()) return false;
    // A value must follow. Network attributes, which have no object word, reach here too and are
    // parsed only.
    if (!t || t->type == Token::Punct) {
        r.fail(QStringLiteral("a value"));
        return false;
    }
    const QString value = t->type == Token::String ? r.string("a value") : r.word("a value");
    if (!r.ok() || !m) return r.ok();
    const quint32 key = m->ext ? (m->id | 0x80000000u) : m->id;
    if (name == QLatin1String("GenMsgCycleTime")) {
        bool good = false;
        const double v = value.toDouble(&good);
        if (!good) {
            r.fail(QStringLiteral("a number"));
            return false;
        }
        // The cycle time is truncated towards zero: "100.9" gives 100.
        m->cycleTimeMs = int(v);
        m_explicitCycle.insert(key);
    } else if (name == QLatin1String("SystemMessageLongSymbol")) {
        // Queued under the key form, with bit 31 set for extended frames, which message() decodes
        // back in applyDefaults.
        m_longNames.push_back({quint64(key), QString(), value});
    } else if (name == QLatin1String("VFrameFormat")) {
        const AttrDef d = m_attrDefs.value(name);
        bool good = false;
        const int index = value.toInt(&good);
        // An ENUM value is an index into the definition's list: 1 with a list of A, B and C gives
        // B. Text, or an index out of range, is stored as written.
        m->frameFormat =
            good && index >= 0 && index < d.enumValues.size() ? d.enumValues[index] : value;
        m_explicitFormat.insert(key);
    }
    return true;
}

bool Parser::valueTable(Reader &r)
{
    const Token *t = r.peek();
    bool numeric = false;
    // The first word decides the kind: a number is a message identifier, and anything else names
    // an environment variable, whose table is ignored.
    if (t && t->type == Token::Word) t->text.toULongLong(&numeric);
    if (!numeric) return true; // a value table of an environment variable
    const quint64 id = r.unsignedInteger("a message identifier");
    const QString name = r.word("a signal name");
    if (!r.ok()) return false;
    std::vector<std::pair<qint64, QString>> values;
    // Pairs of a raw value and a quoted text run to the ';'.
    while (!r.atEnd() && !r.peekPunct(';')) {
        const QString w = r.word("a raw value");
        if (!r.ok()) return false;
        bool good = false;
        qint64 v = w.toLongLong(&good);
        if (!good) {
            // Some tools write raw values as "1.0" or "1e3".
            const double d = w.toDouble(&good);
            // A non-integer word is accepted only when it is integral and within qint64's range:
            // "1e3" gives 1000, and "1.5" fails.
            if (!good || d != std::floor(d) || std::fabs(d) > 9.2e18) {
                r.fail(QStringLiteral("a raw value"));
                return false;
            }
            v = qint64(d);
        }
        values.emplace_back(v, r.string("a quoted value text"));
        if (!r.ok()) return false;
    }
    // The message is looked up only after all pairs have parsed, so a syntax error outranks an
    // unknown message.
    DbcMessage *m = message(id);
    if (!m) return m_refIssue < 0;
    DbcSignal *s = signal(m, name);
    if (!s) return false;
    // The stable sort keeps file order among equal raw values, so valueText() returns the first
    // text listed. The new table replaces any earlier one for the signal.
    std::stable_sort(values.begin(), values.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    s->values = std::move(values);
    return true;
}

bool Parser::valueType(Reader &r)
{
    const quint64 id = r.unsignedInteger("a message identifier");
    const QString name = r.word("a signal name");
    r.optionalPunct(':');
    const qint64 type = r.integer("0, 1 or 2");
    if (!r.ok()) return false;
    DbcMessage *m = message(id);
    if (!m) return m_refIssue < 0;
    DbcSignal *s = signal(m, name);
    if (!s) return false;
    // Type 0 resets a signal to integer. Type 1 is accepted only for 32-bit signals and type 2
    // only for 64-bit ones, because the raw bits are reinterpreted as a float or a double.
    if (type == 0) {
        s->valueType = DbcSignal::Integer;
    } else if (type == 1 && s->length == 32) {
        s->valueType = DbcSignal::Float32;
    } else if (type == 2 && s->length == 64) {
        s->valueType = DbcSignal::Float64;
    } else {
        r.fail(type == 1   ? QStringLiteral("a 32-bit signal for an IEEE float")
               : type == 2 ? QStringLiteral("a 64-bit signal for an IEEE double")
                           : QStringLiteral("0, 1 or 2"));
        return false;
    }
    return true;
}

void Parser::applyDefaults()
{
    for (const LongName &l : m_longNames) {
        DbcMessage *m = message(l.id);
        // An empty long name leaves the short name. A message of another file gives null and is
        // skipped.
        if (!m || l.name.isEmpty()) continue;
        if (l.signal.isEmpty()) {
            m->name = l.name;
            continue;
        }
        // Of two signals with one short name, each long name goes to the first still
        // carrying it, in the order of the attribute lines.
        for (DbcSignal &s : m->signalList) {
            if (s.name == l.signal) {
                s.name = l.name;
                break;
            }
        }
    }
    const AttrDef cycle = m_attrDefs.value(QStringLiteral("GenMsgCycleTime"));
    const AttrDef format = m_attrDefs.value(QStringLiteral("VFrameFormat"));
    // Defaults go only to this file's messages that did not set the attribute themselves.
    for (size_t i : m_ownMessages) {
        DbcMessage *m = m_db.findMutable(m_db.messages()[i].id, m_db.messages()[i].ext);
        const quint32 key = m->ext ? (m->id | 0x80000000u) : m->id;
        // A default that does not read as a number leaves cycleTimeMs at -1.
        if (cycle.hasDefault && !m_explicitCycle.contains(key)) {
            bool good = false;
            const double v = cycle.defaultValue.toDouble(&good);
            if (good) m->cycleTimeMs = int(v);
        }
        // The format default is stored as written, without the index lookup that BA_ values get.
        if (format.hasDefault && !m_explicitFormat.contains(key))
            m->frameFormat = format.defaultValue;
    }
}

// UTF-8 when the bytes are valid UTF-8; else GBK, the usual code page of files written on
// Chinese Windows; else Latin-1, which reads anything.
QString decodeText(const QByteArray &bytes, QString *encoding)
{
    {
        // A strict UTF-8 pass comes first; any invalid sequence sets hasError and moves on to GBK.
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString s = utf8.decode(bytes);
        if (!utf8.hasError()) {
            *encoding = QStringLiteral("UTF-8");
            return s;
        }
    }
    QStringDecoder gbk("GBK");
    // isValid is false when no GBK decoder is available, and Latin-1 is used then.
    if (gbk.isValid()) {
        QString s = gbk.decode(bytes);
        if (!gbk.hasError()) {
            *encoding = QStringLiteral("GBK");
            return s;
        }
    }
    *encoding = QStringLiteral("ISO-8859-1");
    // Latin-1 maps every byte to a character, so this step cannot fail.
    return QString::fromLatin1(bytes);
}

} // namespace

void DbcDatabase::loadBytes(const QByteArray &bytes, const QString &name)
{
    // The new file's index is the count before beginFile appends it. m_files is not changed again
    // while parsing, so the info reference stays valid.
    const int fileIndex = int(m_files.size());
    DbcFileInfo &info = beginFile(name);
    const QString text = decodeText(bytes, &info.encoding);
    Parser p(*this, info, fileIndex);
    p.run(text);
}
