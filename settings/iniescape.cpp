/*
 * Turns the text of an INI value into a QString and back. unescape() walks the bytes once,
 * gathering plain ones and simple escapes as UTF-8 and adding numeric escapes directly as UTF-16
 * code units. escape() walks the code units and keeps two notes on the way: whether the result
 * needs quotes, and whether the next character would be swallowed by a \x escape just written.
 * Both treat a leading "@" outside the walk, escape() before it and unescape() after it.
 */
#include "settings/iniescape.h"

namespace settings::ini {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

QString unescape(const QByteArray& raw)
{
    QString text;
    // Decoded as a run, since a character may take several bytes that mean nothing one by one.
    QByteArray utf8Run;
    auto flush = [&] {
        text += QString::fromUtf8(utf8Run);
        utf8Run.clear();
    };
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw.at(i);
        if (c == '"')
            continue;
        if (c != '\\' || i + 1 >= raw.size()) {
            utf8Run += c;
            continue;
        }
        const char e = raw.at(++i);
        switch (e) {
        case 'a':
            utf8Run += '\a';
            break;
        case 'b':
            utf8Run += '\b';
            break;
        case 'f':
            utf8Run += '\f';
            break;
        case 'n':
            utf8Run += '\n';
            break;
        case 'r':
            utf8Run += '\r';
            break;
        case 't':
            utf8Run += '\t';
            break;
        case 'v':
            utf8Run += '\v';
            break;
        case 'x': {
            uint code = 0;
            int digits = 0;
            while (i + 1 < raw.size() && digits < 4 && hexValue(raw.at(i + 1)) >= 0) {
                code = code * 16 + uint(hexValue(raw.at(++i)));
                ++digits;
            }
            // The bytes before the escape go first, to keep the order. Two escapes in a row can
            // rejoin a surrogate pair.
            flush();
            text += QChar(char16_t(code));
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                uint code = uint(e - '0');
                // Up to three octal digits: \101 goes 1, 8, 65 and gives "A".
                for (int digits = 1; digits < 3 && i + 1 < raw.size() && raw.at(i + 1) >= '0' &&
                                     raw.at(i + 1) <= '7';
                     ++digits)
                    code = code * 8 + uint(raw.at(++i) - '0');
                flush();
                text += QChar(char16_t(code));
            } else {
                utf8Run += e; // \" \' \\ \? and anything unknown: the character itself
            }
            break;
        }
    }
    flush();
    if (text.startsWith(QStringLiteral("@@")))
        text.remove(0, 1);
    return text;
}

QByteArray escape(const QString& value)
{
    const QString text = value.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + value : value;
    QByteArray out;
    bool needsQuotes = false;
    bool escapeNextIfHexDigit = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        const char16_t c = ch.unicode();
        // After \x1 a plain "b" would be read as a second digit, so it becomes \x62, and the flag
        // stays set for the character after it. The test against 0x80 comes first, as the cast
        // would turn U+0161 into "a".
        if (escapeNextIfHexDigit && c < 0x80 && hexValue(char(c)) >= 0) {
            out += "\\x" + QByteArray::number(uint(c), 16);
            continue;
        }
        escapeNextIfHexDigit = false;
        switch (c) {
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            // The halves of a pair have no UTF-8 form alone, so they are encoded together.
            if (ch.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                out += text.mid(i, 2).toUtf8();
                ++i;
            } else if (c < 0x20 || ch.isSurrogate()) {
                out += "\\x" + QByteArray::number(uint(c), 16);
                escapeNextIfHexDigit = true;
            } else {
                if (c == ';' || c == ',' || c == '=')
                    needsQuotes = true;
                out += QString(ch).toUtf8();
            }
            break;
        }
    }
    // unescape() expects trimmed text, so outer spaces last only inside quotes.
    if (needsQuotes || out.startsWith(' ') || out.endsWith(' '))
        out = '"' + out + '"';
    return out;
}

} // namespace settings::ini
