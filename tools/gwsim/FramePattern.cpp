/*
 * Turns the stream command's keys into frames. read() parses the keys once into the members, and
 * frameAt(k) then computes frame k from those members and k alone. Frames can therefore be
 * produced in any order, or again, with the same result.
 */
#include "FramePattern.h"

const QList<QByteArray> &FramePattern::keys()
{
    static const QList<QByteArray> k = {"id",  "id-step", "ids",  "ext",
                                        "rmt", "len",     "data", "echo"};
    return k;
}

// Gives 0, 1, or 2 for "alt". An unknown word is recorded by choice() and yields the default "0".
static int readTri(SimArgs &args, const char *key)
{
    const QByteArray v = args.choice(key, "0", {"0", "1", "alt"});
    return v == "alt" ? 2 : v.toInt();
}

void FramePattern::read(SimArgs &args)
{
    if (args.has("ids")) m_ids = args.hexList("ids");
    // ids and id may both be given; frameAt uses the ids list whenever it is not empty.
    if (args.has("id")) {
        const QList<uint32_t> one = args.hexList("id");
        if (one.size() != 1)
            args.fail("id takes one hexadecimal number");
        else
            m_id = one.first();
    }
    m_idStep = args.num("id-step", 0, -0x1FFFFFFF, 0x1FFFFFFF);
    m_ext = readTri(args, "ext");
    m_rmt = readTri(args, "rmt");
    m_len = int(args.num("len", 8, 0, 15));
    m_echo = args.flag("echo", false);
    if (args.str("data") == "seq") {
        m_seq = true;
    } else {
        QByteArray def;
        // The default data is 11 22 33 ... up to len bytes, so len 15 ends with FF.
        for (int i = 0; i < m_len; ++i)
            def.append(char(0x11 * (i + 1)));
        m_data = args.hex("data", def);
    }
}

SimFrame FramePattern::frameAt(uint64_t k) const
{
    SimFrame f;
    f.ext = m_ext == 2 ? (k & 1) : m_ext == 1;
    f.rmt = m_rmt == 2 ? (k & 1) : m_rmt == 1;
    f.echo = m_echo;
    // Without ids, the identifier is computed in 64 bits and then truncated: id 0x123 with id-step
    // 2 gives 0x129 at k=3. With ids, the list is cycled, so k=4 over three ids picks the second
    // one.
    uint32_t id = m_ids.isEmpty() ? uint32_t(int64_t(m_id) + int64_t(k) * m_idStep)
                                  : m_ids.at(int(k % uint64_t(m_ids.size())));
    // The identifier is masked to the frame's width: 0x800 on a standard frame becomes 0.
    f.id = id & (f.ext ? 0x1FFFFFFFu : 0x7FFu);
    f.len = m_len;
    if (m_seq) {
        f.data.resize(m_len);
        for (int i = 0; i < m_len; ++i)
            f.data[m_len - 1 - i] = char(i < 8 ? (k >> (8 * i)) & 0xFF : 0);
    } else {
        f.data = m_data.left(m_len);
        // Data shorter than len is padded with zeros, so data always holds exactly len bytes.
        if (f.data.size() < m_len) f.data.append(QByteArray(m_len - f.data.size(), '\0'));
    }
    return f;
}
