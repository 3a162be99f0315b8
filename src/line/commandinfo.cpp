// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "line/commandinfo.h"

#include <QStringList>
#include <algorithm>
#include <vector>

namespace ktrv2::line {

namespace {

// Holds the program's command table and answers lookups against it. The help's list, the search by
// name and the message for a mistyped command all read this one array, so a command added here
// shows up in all three. Its order is the order in which commands are listed, and it also settles
// which of two equally near names is suggested. For a name that is not found, an edit distance to
// each entry decides between a suggestion and the full list.
const CommandInfo commands[] = {
    {"ports", "ports", "list the serial ports found on this computer", ""},
    {"version", "-p PORT version", "print the device's firmware version text", ""},
    {"read", "-p PORT read [CH...]",
     "read channel records and print every field as the window shows it",
     "CH is 0 to 3; without one, all four channels are read (\"!R\").\n"},
    {"save", "-p PORT save FILE [--name TEXT] | save --out PATTERN",
     "read the device's four records and save them to a settings file",
     "The records and the program name come from the device (\"!D\"); --name puts\n"
     "another program name into the file. A FILE without an extension gets \".KTR\".\n"
     "The file is written under a temporary name and moved into place when complete.\n"
     "With several ports, --out PATTERN names each unit's file: {port} is the port's\n"
     "last path part, {serial} the adapter's serial number, {time} the run's start\n"
     "(yyyyMMdd-HHmmss), e.g. --out 'saved/{port}-{time}.KTR'.\n"},
    {"load", "-p PORT load FILE [--verify] [--backup DIR]",
     "send a settings file's four records to the device",
     "Sends each channel's record (\"!C\"). --verify reads each channel back and\n"
     "compares all 46 bytes; a difference is reported with its channel and field\n"
     "(exit code 1). --backup DIR first saves the records load writes over, as\n"
     "read reads them (\"!R\"), with the running program's name (\"!D\"), to\n"
     "DIR/{port}-{time}.KTR (DIR is made when missing), and reads the file back; a\n"
     "unit whose backup cannot be written whole is not loaded. 'ktrv2 restore' puts\n"
     "a backup back.\n"},
    {"restore", "-p PORT restore BACKUP",
     "put back the records a load --backup saved, and verify them",
     "Sends the backup's four records (\"!C\") and reads each back (\"!R\"), as\n"
     "load --verify does: the device then holds the records it held before the load\n"
     "(exit code 1 when it does not).\n"},
    {"set", "-p PORT set CH FIELD=VALUE...", "change fields of one channel's record and send it",
     "Reads the channel's record, changes the fields in the order given as the window\n"
     "does when a value is typed and confirmed with Enter, then sends the record\n"
     "(\"!C\"). A change of current, value or 4-20mA is first sent live (\"!I\"), as in\n"
     "the window. A value the window would refuse is an error, and nothing is sent.\n"},
    {"program", "-p PORT program select N | store N | name TEXT | read | names",
     "the device's program slots (N is 1 to 20)",
     "  select N    select slot N (\"!P\")\n"
     "  store N     store the running program in slot N (\"!W\")\n"
     "  name TEXT   name the running program, up to 16 characters (\"!S\")\n"
     "  read        print the running program: name, slot and the four records (\"!D\")\n"
     "  names       print the names of the 20 stored programs (\"!N\")\n"},
    {"reset-overvoltage", "-p PORT reset-overvoltage", "reset an over-voltage condition", ""},
    {"diff", "[-p PORT] diff A B",
     "compare two settings files, or a file and the device, field by field",
     "A and B are each a settings file or the word \"device\" (the records the device\n"
     "holds, read as save reads them). Prints a line per differing field of the four\n"
     "records, and the program name when both are files, with both values as the\n"
     "window shows them; nothing when they are equal. Exit code 0 when equal, 1 when\n"
     "they differ.\n"},
    {"show", "show FILE", "print a settings file's program name and four records", ""},
};

} // namespace

std::span<const CommandInfo> commandInfos()
{
    // The span views the static array without copying it, so it stays valid for the whole run, as
    // do the pointers findCommand returns.
    return commands;
}

const CommandInfo* findCommand(const QString& name)
{
    // The match is exact, case included: "Read" is not found here, although unknownCommand, which
    // lowers the case first, will then suggest "read".
    for (const CommandInfo& c : commands)
        if (name == QLatin1String(c.name)) return &c;
    return nullptr;
}

namespace {

// Edits (a character added, dropped, changed, or two neighbours swapped) that turn
// `a` into `b`.
qsizetype editDistance(const QString& a, const QString& b)
{
    // Three rows of the distance table are enough: the one being filled, the one above it, and the
    // one two above, which only a swap looks at. Each has an extra first entry for the empty start
    // of `b`.
    const qsizetype n = b.size();
    std::vector<qsizetype> before(static_cast<std::size_t>(n + 1));
    std::vector<qsizetype> last(static_cast<std::size_t>(n + 1));
    std::vector<qsizetype> row(static_cast<std::size_t>(n + 1));
    // Building the first j characters of `b` from nothing takes j additions.
    for (qsizetype j = 0; j <= n; ++j)
        last[static_cast<std::size_t>(j)] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // Turning i characters into nothing takes i drops.
        row[0] = i;
        for (qsizetype j = 1; j <= n; ++j) {
            const auto J = static_cast<std::size_t>(j);
            const qsizetype change = a[i - 1] == b[j - 1] ? 0 : 1;
            // The cheapest of dropping a character of `a`, adding one of `b`, or keeping or
            // changing the current one.
            row[J] = std::min({last[J] + 1, row[J - 1] + 1, last[J - 1] + change});
            // A swap counts as one edit on top of the row two above: "raed" to "read" costs 1
            // here, where two changes would cost 2. The bounds on i and j come first because they
            // guard the indexes and because `before` holds no table row until i is 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[J] = std::min(row[J], before[J - 2] + 1);
        }
        // The order of the swaps matters: `before` takes the row above, then `last` takes the row
        // just filled. `row` is left with stale numbers, which the next round overwrites.
        std::swap(before, last);
        std::swap(last, row);
    }
    // The final swap has put the finished row into `last`; for an empty `a` it is still the
    // starting row, which gives n.
    return last[static_cast<std::size_t>(n)];
}

} // namespace

QString unknownCommand(const QString& command)
{
    QString message = QStringLiteral("unknown command \"%1\"").arg(command);
    const CommandInfo* nearest = nullptr;
    qsizetype best = 0;
    // Only the comparison ignores case; the message quotes the command as it was typed.
    const QString typed = command.toLower();
    for (const CommandInfo& c : commands) {
        const qsizetype d = editDistance(typed, QLatin1String(c.name));
        // Strictly less, so on a tie the earlier table entry stays.
        if (!nearest || d < best) {
            nearest = &c;
            best = d;
        }
    }
    // Close enough to be a slip of the fingers: up to two edits, and fewer than
    // half the word, so that "foo" suggests nothing.
    if (nearest && best <= 2 && 2 * best < typed.size())
        return message + QStringLiteral("; did you mean \"%1\"?").arg(QLatin1String(nearest->name));
    QStringList names;
    for (const CommandInfo& c : commands)
        names << QLatin1String(c.name);
    // The names are filled into the new literal before it is joined on, so a "%1" within the typed
    // command is left as it is.
    return message + QStringLiteral("; the commands are %1").arg(names.join(QStringLiteral(", ")));
}

} // namespace ktrv2::line
