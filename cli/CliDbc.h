#pragma once

#include "core/dbc/DbcDatabase.h"

#include <QByteArray>
#include <QStringList>

#include <vector>

namespace cli
{

// Loads the DBC files named by --dbc. Lines that cannot be read go to stderr and end the
// command with a Failure naming the first; a message defined twice is a warning.
void loadDbcFiles(DbcDatabase &db, const QStringList &paths);

// Adds " :: Name(...)" before the line's newline when the database knows the frame.
class DbcLineDecoder
{
public:
    explicit DbcLineDecoder(const DbcDatabase &db);
    void decorate(QByteArray &line, const CanFrame &frame);

private:
    const DbcDatabase &m_db;
    std::vector<DbcValue> m_values;
};

int runDbc(const QStringList &args);
int runDecode(const QStringList &args);

} // namespace cli
