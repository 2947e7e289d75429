/*
 * Turns one line of text into a command record. Parse normalises the line, splits it at the first
 * '=' and picks a route: no '=' gives a plain call, a '(' on the right gives a call with a
 * destination, anything else a plain assignment. Both call routes share ParseCall. A syntax error
 * goes to onOutput and yields null, so the callback must be bound before bad input arrives.
 */
#include "interpreter/parser.h"

#include "interpreter/text.h"

std::string TParser::Normalise(std::string line)
{
    // One scan from the last byte to the first. The flag starts cleared at
    // the end of the line and flips at every double quote: outside quotes
    // letters are lowered and blanks and tabs erased, inside they stay.
    bool quoted = false;
    std::string out;
    out.reserve(line.size());
    // The test comes before the decrement, so the unsigned index never wraps and an empty line
    // skips the loop.
    for (size_t i = line.size(); i-- > 0;) {
        char c = line[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted) {
            if (c == ' ' || c == '\t')
                continue;
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        out.push_back(c);
    }
    // The bytes were collected last to first, so they are turned round here.
    return std::string(out.rbegin(), out.rend());
}

std::unique_ptr<TCommand> TParser::Parse(std::string line)
{
    const std::string text = Normalise(std::move(line));
    const size_t eq = text.find('=');
    if (eq == std::string::npos)
        return ParseFunctionCall(text);

    const std::string destination = text.substr(0, eq);
    const std::string source = text.substr(eq + 1);
    if (destination.empty()) {
        onOutput("Destination variable not specified");
        return nullptr;
    }
    if (source.empty()) {
        onOutput("Source variable not specified");
        return nullptr;
    }
    if (source.find('(') != std::string::npos)
        return ParseAssignFunction(destination, source);
    return ParseAssign(destination, source);
}

std::unique_ptr<TCommand> TParser::ParseCall(const std::string& text, const char* kind)
{
    const size_t lp = text.find('(');
    const size_t rp = text.find(')');
    // A call needs a name before its "(", so lp == 0 is refused, and so is ")f(", where the ")"
    // comes first.
    if (lp == std::string::npos || rp == std::string::npos || lp == 0 || rp < lp) {
        onOutput("Syntax error while parsing function call");
        return nullptr;
    }
    auto command = std::make_unique<TCommand>();
    command->SetKind(kind);
    command->SetFunctionName(text.substr(0, lp));
    // For "f(x,y)" lp is 1 and rp is 5, so three characters, "x,y", are split.
    SplitParameters(text.substr(lp + 1, rp - lp - 1), command->GetParameters());
    return command;  // whatever follows the first ")" is dropped
}

std::unique_ptr<TCommand> TParser::ParseFunctionCall(const std::string& text)
{
    return ParseCall(text, "function");
}

std::unique_ptr<TCommand> TParser::ParseAssignFunction(const std::string& destination,
                                                       const std::string& source)
{
    auto command = ParseCall(source, "assignfunction");
    // A null passes straight through, since ParseCall has already printed the message.
    if (command)
        command->SetDestination(destination);
    return command;
}

std::unique_ptr<TCommand> TParser::ParseAssign(const std::string& destination,
                                               const std::string& source)
{
    auto command = std::make_unique<TCommand>();
    command->SetKind("assign");
    command->SetDestination(destination);
    command->SetSource(source);
    return command;
}

void TParser::SplitParameters(std::string text, std::vector<std::string>& list)
{
    list.clear();
    size_t comma;
    while ((comma = text.find(',')) != std::string::npos) {
        list.push_back(TrimWhitespace(text.substr(0, comma)));
        text.erase(0, comma + 1);
    }
    const std::string rest = TrimWhitespace(text);
    // An empty text gives no parameters, so "f()" has none, but after a comma an empty rest
    // counts: "a," gives "a" and "".
    if (!rest.empty() || !list.empty())
        list.push_back(rest);
}
