#include "StateTextGuard.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstring>
#include <string_view>

namespace corvelane
{
namespace
{
// UTF-8 as RFC 3629 has it: no stray or missing continuation bytes, no overlong forms (the
// framework's reader decodes those, but its writer does not give them back the same), no
// surrogates, nothing above U+10FFFF.
bool isWellFormedUtf8 (std::string_view text)
{
    const auto* s = reinterpret_cast<const unsigned char*> (text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;)
    {
        const unsigned c = s[i];
        if (c < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra = 0;
        unsigned lowest = 0x80, highest = 0xbf; // allowed range of the first continuation byte
        if (c >= 0xc2 && c <= 0xdf)        extra = 1;
        else if (c == 0xe0)                { extra = 2; lowest = 0xa0; }
        else if (c == 0xed)                { extra = 2; highest = 0x9f; }
        else if (c >= 0xe1 && c <= 0xef)   extra = 2;
        else if (c == 0xf0)                { extra = 3; lowest = 0x90; }
        else if (c >= 0xf1 && c <= 0xf3)   extra = 3;
        else if (c == 0xf4)                { extra = 3; highest = 0x8f; }
        else                               return false;

        if (n - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            const unsigned b = s[i + k];
            if (b < (k == 1 ? lowest : 0x80u) || b > (k == 1 ? highest : 0xbfu))
                return false;
        }
        i += extra + 1;
    }
    return true;
}

struct Hazard
{
    StateTextVerdict verdict;
};

// The reader's way through a text (juce_XmlDocument.cpp, the same in JUCE 7.0.5 and 8.0.12),
// step for step, with a position in place of the tree it builds. Each function below is the
// reader's function of the same purpose; where the reader would go wrong, a Hazard ends the
// walk. Everything else the reader does is followed as it is, its recovery from errors
// included: the reader goes on reading after an error, and a later "unknown entity" even
// clears the error again, so whether it returns an element is known only at the end.
//
// The text is valid UTF-8 here, so every character the reader looks for (all ASCII) is found
// at the same place byte by byte; where it asks about a whole character (white space, name
// characters) the character is decoded and given to the framework's own test.
class ReaderWalk
{
public:
    explicit ReaderWalk (std::string_view document) { setText (document); }

    StateTextVerdict run()
    {
        try
        {
            const bool found = readDocument();
            return found && ! errorOccurred ? StateTextVerdict::readable : StateTextVerdict::unreadable;
        }
        catch (const Hazard& hazard)
        {
            return hazard.verdict;
        }
    }

private:
    static constexpr auto npos = std::string_view::npos;

    // What is being read: the document, or the name of a reference that the reader reads as
    // elements. The reader sees a zero character at its end.
    std::string_view text;
    size_t lastGreaterThan = npos;
    size_t in = 0;

    bool outOfData = false;
    bool errorOccurred = false;
    bool declaresEntities = false;
    int searchesToTheEnd = 0;

    // What the reader's result and the saved state after it will cost (see the limits in the
    // header).
    int elements = 0;
    int attributes = 0;
    int references = 0;
    size_t valueBytesCopied = 0;

    void setText (std::string_view newText)
    {
        text = newText;
        lastGreaterThan = text.rfind ('>');
        in = 0;
    }

    //==========================================================================
    char at (size_t i) const { return i < text.size() ? text[i] : '\0'; }

    static size_t sequenceLength (char lead)
    {
        const auto c = static_cast<unsigned char> (lead);
        return c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    }

    size_t next (size_t i) const { return i < text.size() ? i + sequenceLength (text[i]) : i; }

    size_t previous (size_t i) const
    {
        do
            --i;
        while (i > 0 && (static_cast<unsigned char> (text[i]) & 0xc0) == 0x80);
        return i;
    }

    juce::juce_wchar character (size_t i) const
    {
        if (i >= text.size())
            return 0;
        const auto length = sequenceLength (text[i]);
        auto c = static_cast<juce::uint32> (static_cast<unsigned char> (text[i]));
        if (length == 1)
            return static_cast<juce::juce_wchar> (c);
        c &= 0x7fu >> length;
        for (size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char> (text[i + k]) & 0x3fu);
        return static_cast<juce::juce_wchar> (c);
    }

    bool isWhitespace (size_t i) const { return juce::CharacterFunctions::isWhitespace (character (i)); }

    static bool isIdentifierChar (juce::juce_wchar c)
    {
        static const juce::uint32 legalChars[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };
        if (c >= 0 && c < 160)
            return (legalChars[c >> 5] & (1u << (c & 31))) != 0;
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    size_t endOfToken (size_t i) const
    {
        while (isIdentifierChar (character (i)))
            i = next (i);
        return i;
    }

    bool startsWith (size_t i, std::string_view s) const { return i <= text.size() && text.substr (i, s.size()) == s; }

    // compareIgnoreCaseUpTo, character by character with the framework's case mapping (which
    // maps a few letters outside ASCII onto ASCII ones): where the match ends, or npos.
    size_t endOfMatchIgnoringCase (size_t i, std::string_view s) const
    {
        for (const char expected : s)
        {
            const auto c = character (i);
            const auto e = static_cast<juce::juce_wchar> (expected);
            if (c != e && juce::CharacterFunctions::toUpperCase (c) != juce::CharacterFunctions::toUpperCase (e))
                return npos;
            i = next (i);
        }
        return i;
    }

    //==========================================================================
    // setLastError: an error that lets the reader carry on also clears an earlier one.
    void reportError (bool carryOn) { errorOccurred = ! carryOn; }

    // The reader searches from `in` to the end of the text for a closing mark that is not
    // there. Once is linear; a document can make it happen once per character, though, and
    // the reader then takes time growing with the square of the text's length.
    void searchedToTheEnd()
    {
        if (++searchesToTheEnd > 1)
            throw Hazard { StateTextVerdict::repeatedSearch };
    }

    juce::juce_wchar readNextChar()
    {
        if (in >= text.size())
        {
            outOfData = true;
            return 0;
        }
        const auto c = character (in);
        in = next (in);
        return c;
    }

    void skipNextWhiteSpace()
    {
        for (;;)
        {
            while (isWhitespace (in))
                in = next (in);

            if (in >= text.size())
            {
                outOfData = true;
                break;
            }

            if (text[in] == '<')
            {
                if (at (in + 1) == '!' && at (in + 2) == '-' && at (in + 3) == '-')
                {
                    in += 4;
                    const auto close = text.find ("-->", in);
                    if (close == npos)
                    {
                        searchedToTheEnd();
                        outOfData = true;
                        break;
                    }
                    in = close + 3;
                    continue;
                }

                if (at (in + 1) == '?')
                {
                    in += 2;
                    const auto close = text.find ("?>", in);
                    if (close == npos)
                    {
                        searchedToTheEnd();
                        outOfData = true;
                        break;
                    }
                    in = close + 2;
                    continue;
                }
            }
            break;
        }
    }

    // parseDocumentElement, parseHeader and parseDTD.
    bool readDocument()
    {
        if (text.empty())
            return false;

        skipNextWhiteSpace();
        if (startsWith (in, "<?xml"))
        {
            const auto end = text.find ("?>", in);
            if (end == npos)
                return false;
            in = end + 2;
            skipNextWhiteSpace();
        }

        if (startsWith (in, "<!DOCTYPE"))
        {
            in += 9;
            const auto start = in;
            for (int open = 1; open > 0;)
            {
                const auto c = readNextChar();
                if (outOfData)
                    return false;
                if (c == '<')
                    ++open;
                else if (c == '>')
                    --open;
            }

            // With an internal subset the reader looks every named reference up in it, and
            // its expansion of one entity into others recurses without end for some of them.
            const auto declaration = text.substr (start, in - 1 - start);
            const auto open = declaration.find ('[');
            declaresEntities = open != npos && declaration.find (']', open) != npos;
        }

        return readNextElement (0);
    }

    // readNextElement (true): true when it makes an element.
    bool readNextElement (int parentLevel)
    {
        skipNextWhiteSpace();
        if (outOfData || at (in) != '<')
            return false;

        ++in;
        auto end = endOfToken (in);
        if (end == in)
        {
            // no tag name, but the reader allows a gap after the '<'
            skipNextWhiteSpace();
            end = endOfToken (in);
            if (end == in)
            {
                reportError (false);
                return false;
            }
        }
        in = end;

        if (++elements > mostElements)
            throw Hazard { StateTextVerdict::tooManyElements };

        const int level = parentLevel + 1;
        int attributesHere = 0;
        for (;;)
        {
            skipNextWhiteSpace();
            const auto c = character (in);

            if (c == '/' && at (in + 1) == '>')
            {
                in += 2;
                break;
            }

            if (c == '>')
            {
                ++in;
                if (level > deepestNestingAccepted)
                    throw Hazard { StateTextVerdict::nestedTooDeeply };
                readChildElements (level);
                break;
            }

            if (isIdentifierChar (c))
            {
                in = endOfToken (in);
                skipNextWhiteSpace();

                if (readNextChar() == '=')
                {
                    skipNextWhiteSpace();
                    if (at (in) == '"' || at (in) == '\'')
                    {
                        if (++attributes > mostAttributes || ++attributesHere > mostAttributesPerElement)
                            throw Hazard { StateTextVerdict::tooManyAttributes };
                        readQuotedString();
                        continue;
                    }
                }
                else
                {
                    reportError (false);
                    return true;
                }
            }
            else if (! outOfData)
            {
                reportError (false);
            }
            break;
        }
        return true;
    }

    void readQuotedString()
    {
        const auto quote = readNextChar();
        const auto valueStart = in;

        // The reader appends each reference, and each run of text, to the value on its own:
        // every append measures the value so far and copies it to a new allocation. The text
        // read so far is never shorter than what it decodes to. (Where the text ends right
        // after the opening quote, the reader steps back onto that quote and reads it again as
        // the closing one.)
        const auto append = [&] (size_t pieceStart) {
            valueBytesCopied += pieceStart > valueStart ? pieceStart - valueStart : 0;
            if (valueBytesCopied > mostValueBytesCopied)
                throw Hazard { StateTextVerdict::valueCopiedTooOften };
        };

        while (! outOfData)
        {
            const auto c = readNextChar();
            if (c == quote)
                break;

            in = previous (in);

            if (c == '&')
            {
                append (in);
                readEntity();
            }
            else
            {
                const auto runStart = in;
                for (;;)
                {
                    const auto ch = at (in);
                    if (ch == quote)
                    {
                        append (runStart);
                        ++in;
                        return;
                    }
                    if (ch == '&')
                    {
                        append (runStart);
                        break;
                    }
                    if (ch == '\0')
                    {
                        reportError (false);
                        outOfData = true;
                        break;
                    }
                    in = next (in);
                }
            }
        }
    }

    // readEntity, from the '&'. Gives the name of a named reference that the reader does not
    // know, which is what the reader makes of it; empty for anything else.
    std::string_view readEntity()
    {
        if (++references > mostReferences)
            throw Hazard { StateTextVerdict::tooManyReferences };
        ++in;

        for (const std::string_view known : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (const auto end = endOfMatchIgnoringCase (in, known); end != npos)
            {
                in = end;
                return {};
            }
        }

        if (at (in) == '#')
        {
            ++in;
            if (at (in) == 'x' || at (in) == 'X')
            {
                ++in;
                int numChars = 0;
                while (at (in) != ';')
                {
                    if (juce::CharacterFunctions::getHexDigitValue (character (in)) < 0 || ++numChars > 8)
                    {
                        reportError (true);
                        break;
                    }
                    ++in;
                }

                // The reader steps over the character that ended the number, even when that is
                // the zero at the end of the text.
                if (in >= text.size())
                    throw Hazard { StateTextVerdict::readsPastEnd };
                in = next (in);
            }
            else if (at (in) >= '0' && at (in) <= '9')
            {
                for (int numChars = 0;;)
                {
                    const auto c = at (in);
                    if (c == '\0')
                    {
                        reportError (true);
                        return {};
                    }
                    if (c == ';')
                        break;
                    if (++numChars > 12)
                    {
                        reportError (true);
                        break;
                    }
                    in = next (in);
                }
                in = next (in);
            }
            else
            {
                reportError (true);
            }
            return {};
        }

        const auto start = in;
        const auto semicolon = text.find (';', in);
        if (semicolon == npos)
        {
            searchedToTheEnd();
            outOfData = true;
            return {};
        }
        in = semicolon + 1;

        if (declaresEntities)
            throw Hazard { StateTextVerdict::entityExpansion };
        reportError (true); // unknown entity
        return text.substr (start, semicolon - start);
    }

    void readChildElements (int level)
    {
        for (;;)
        {
            const auto before = in;
            skipNextWhiteSpace();

            if (outOfData)
            {
                reportError (false);
                return;
            }

            if (at (in) == '<')
            {
                if (at (in + 1) == '/')
                {
                    // The close tag, whatever its name. With no '>' left the reader searches
                    // the rest of the text for one, and again at every level it returns to.
                    if (lastGreaterThan == npos || in > lastGreaterThan)
                        searchedToTheEnd();
                    else
                        in = text.find ('>', in) + 1;
                    return;
                }

                if (at (in + 1) == '!' && startsWith (in + 2, "[CDATA["))
                {
                    // an element of its own (a text element) to the reader
                    if (++elements > mostElements)
                        throw Hazard { StateTextVerdict::tooManyElements };
                    in += 9;
                    const auto close = text.find ("]]>", in);
                    if (close == npos)
                    {
                        searchedToTheEnd();
                        reportError (false);
                        outOfData = true;
                        in = text.size();
                    }
                    else
                    {
                        in = close + 3;
                    }
                    continue;
                }

                if (! readNextElement (level))
                    return;
                continue;
            }

            // A block of text, read again from before the white space, comments and
            // instructions just skipped. The block stops at an instruction, so an instruction
            // followed by text brings the reader back to this point for ever.
            in = before;
            if (! readTextBlock (level))
                return;
            if (in == before)
                throw Hazard { StateTextVerdict::endlessLoop };
        }
    }

    // The character block of readChildElements: false where the reader returns from there.
    bool readTextBlock (int level)
    {
        for (;;)
        {
            const auto c = at (in);

            if (c == '<')
            {
                if (at (in + 1) == '!' && at (in + 2) == '-' && at (in + 3) == '-')
                {
                    in += 4;
                    const auto close = text.find ("-->", in);
                    if (close == npos)
                    {
                        searchedToTheEnd();
                        reportError (false);
                        outOfData = true;
                        return false;
                    }
                    in = close + 3;
                    continue;
                }
                return true;
            }

            if (c == '\0')
            {
                reportError (false);
                outOfData = true;
                return false;
            }

            if (c == '&')
            {
                // An unknown reference whose name starts with '<' is read as elements, in
                // a reading of its own, nested in this element.
                const auto name = readEntity();
                if (name.size() > 1 && name[0] == '<')
                    readReferenceAsElements (name, level);
                continue;
            }

            while (at (in) != '<' && at (in) != '&' && in < text.size())
                in = next (in);
            if (in >= text.size())
            {
                reportError (false);
                outOfData = true;
                return false;
            }
        }
    }

    void readReferenceAsElements (std::string_view name, int level)
    {
        const auto outer = text;
        const auto outerLastGreaterThan = lastGreaterThan;
        const auto outerIn = in;
        const auto outerOutOfData = outOfData;

        setText (name);
        outOfData = false;
        while (readNextElement (level))
        {
        }

        text = outer;
        lastGreaterThan = outerLastGreaterThan;
        in = outerIn;
        outOfData = outerOutOfData;
    }
};
} // namespace

StateTextVerdict checkStateText (const char* text, int numBytes)
{
    if (text == nullptr || numBytes <= 0)
        return StateTextVerdict::unreadable;

    // The reader stops at the first zero byte, and so does this look.
    const auto* end = static_cast<const char*> (std::memchr (text, 0, static_cast<size_t> (numBytes)));
    const std::string_view t (text, end != nullptr ? static_cast<size_t> (end - text) : static_cast<size_t> (numBytes));
    if (t.size() > longestStateText)
        return StateTextVerdict::tooLong;
    if (! isWellFormedUtf8 (t))
        return StateTextVerdict::notUtf8;

    return ReaderWalk (t).run();
}

const char* describe (StateTextVerdict verdict)
{
    switch (verdict)
    {
        case StateTextVerdict::readable:        return "readable";
        case StateTextVerdict::unreadable:      return "unreadable";
        case StateTextVerdict::notUtf8:         return "not RFC 3629 UTF-8";
        case StateTextVerdict::nestedTooDeeply: return "nested too deeply";
        case StateTextVerdict::endlessLoop:     return "endless loop";
        case StateTextVerdict::readsPastEnd:    return "reads past the end";
        case StateTextVerdict::entityExpansion: return "entity expansion";
        case StateTextVerdict::repeatedSearch:  return "repeated search";
        case StateTextVerdict::tooLong:             return "too long";
        case StateTextVerdict::tooManyElements:     return "too many elements";
        case StateTextVerdict::tooManyAttributes:   return "too many attributes";
        case StateTextVerdict::tooManyReferences:   return "too many references";
        case StateTextVerdict::valueCopiedTooOften: return "attribute values copied too often";
    }
    return "?";
}
} // namespace corvelane
