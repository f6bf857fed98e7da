// Messages outside the program's screen (standard error, the last screen of
// a stop) are broken into lines at blanks, so that no terminal breaks them
// in the middle of a word; a message on one row is shortened instead.
#include "platform/backend.h"
#include "platform/platform.h"

namespace {

bool StartsCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// The bytes of the first `count` characters.
std::size_t BytesOfCharacters(std::string_view text, std::size_t count)
{
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size(); ++at) {
        if (StartsCharacter(text[at]) && seen++ == count)
            break;
    }
    return at;
}

// One line of the text, without its line end.
int WriteWrappedLine(int fd, std::string_view line)
{
    for (bool first = true;; first = false) {
        if (!first) {
            const std::size_t words = line.find_first_not_of(' ');
            if (words == std::string_view::npos)
                return 0;
            line.remove_prefix(words);
        }
        // line[limit] starts the first character past the width: a blank
        // there ends a line that fills the width exactly. Only the width is
        // counted, however long the line.
        const std::size_t limit = BytesOfCharacters(line, MessageColumns);
        if (limit >= line.size())
            return WriteAll(fd, line.data(), line.size());
        std::size_t blank = limit;
        while (blank > 0 && line[blank] != ' ')
            --blank;
        std::size_t end = blank;
        while (end > 0 && line[end - 1] == ' ')
            --end;
        if (end == 0) // one word fills the line: it is broken where the line ends
            blank = end = limit;
        if (const int error = WriteAll(fd, line.data(), end); error != 0)
            return error;
        if (const int error = WriteAll(fd, "\n", 1); error != 0)
            return error;
        line.remove_prefix(blank);
    }
}

} // namespace

int WriteWrapped(int fd, std::string_view text)
{
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (const int error = WriteWrappedLine(fd, line); error != 0)
            return error;
        if (end == std::string_view::npos)
            return 0;
        if (const int error = WriteAll(fd, "\n", 1); error != 0)
            return error;
        text.remove_prefix(end + 1);
    }
    return 0;
}

std::string ShortenedText(const std::string& text, std::size_t columns)
{
    constexpr std::size_t Dots = 3;
    if (text.size() <= columns)
        return text;
    if (columns <= Dots)
        return std::string(columns, '.');
    std::size_t end = text.rfind(' ', columns - Dots);
    while (end != std::string::npos && end > 0 && text[end - 1] == ' ')
        --end;
    if (end == std::string::npos || end == 0) // no blank to end at
        end = columns - Dots;
    return text.substr(0, end) + "...";
}
