#include "runtime/player/LumenKey.h"

namespace tapestry {

namespace {

int32_t specialKeyCode(int32_t code)
{
    switch (code) {
    case LumenKey::Left:
        return 37;
    case LumenKey::Right:
        return 39;
    case LumenKey::Home:
        return 36;
    case LumenKey::End:
        return 35;
    case LumenKey::Insert:
        return 45;
    case LumenKey::Delete:
        return 46;
    case LumenKey::Clear:
        return 12;
    case LumenKey::Backspace:
        return 8;
    case LumenKey::Enter:
        return 13;
    case LumenKey::Up:
        return 38;
    case LumenKey::Down:
        return 40;
    case LumenKey::PageUp:
        return 33;
    case LumenKey::PageDown:
        return 34;
    case LumenKey::Tab:
        return 9;
    case LumenKey::Escape:
        return 27;
    case LumenKey::Pause:
        return 19;
    case LumenKey::CapsLock:
        return 20;
    case LumenKey::NumLock:
        return 144;
    case LumenKey::ScrollLock:
        return 145;
    case LumenKey::Space:
        return 32;
    case 56:
        return 91;
    case 57:
        return 92;
    case 58:
        return 93;
    case LumenKey::ShiftKey:
        return 16;
    case LumenKey::ControlKey:
        return 17;
    case LumenKey::CommandKey:
        return 15;
    case LumenKey::AltKey:
        return 18;
    default:
        break;
    }
    // F1 to F15, then the remote-control keys from 0x1000000.
    if (code >= LumenKey::F1 && code <= LumenKey::F15)
        return code + 71;
    if (code >= 59 && code <= 90)
        return 0x1000000 + (code - 59);
    return -1;
}

// The US layout: the key that types the character.
int32_t usLayoutKeyCode(int32_t c)
{
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 'A';
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return c;
    switch (c) {
    case ')':
        return 48;
    case '!':
        return 49;
    case '@':
        return 50;
    case '#':
        return 51;
    case '$':
        return 52;
    case '%':
        return 53;
    case '^':
        return 54;
    case '&':
        return 55;
    case '*':
        return 56;
    case '(':
        return 57;
    case ';':
    case ':':
        return 186;
    case '=':
    case '+':
        return 187;
    case ',':
    case '<':
        return 188;
    case '-':
    case '_':
        return 189;
    case '.':
    case '>':
        return 190;
    case '/':
    case '?':
        return 191;
    case '`':
    case '~':
        return 192;
    case '[':
    case '{':
        return 219;
    case '\\':
    case '|':
        return 220;
    case ']':
    case '}':
        return 221;
    case '\'':
    case '"':
        return 222;
    default:
        return c;
    }
}

} // namespace

int32_t LumenKey::keyCode()
{
    if (keyCodeCache != -1)
        return keyCodeCache;
    int32_t result;
    if (isSpecial) {
        result = specialKeyCode(code);
        if (result == -1)
            return -1;
    } else if (numpad) {
        if (code >= '0' && code <= '9')
            result = code - '0' + 96;
        else if (code == '*' || code == '+' || code == ',' || code == '-' || code == '.' || code == '/')
            result = code + 64;
        else
            result = 0;
    } else if (code == 19) {
        result = 19;
    } else if (code >= 33 && code <= 126) {
        result = usLayoutKeyCode(code);
    } else {
        result = code;
    }
    keyCodeCache = result;
    return result;
}

int32_t LumenKey::charCode() const
{
    if (!isSpecial)
        return code;
    switch (code) {
    case Delete:
        return 127;
    case Backspace:
        return 8;
    case Enter:
        return 13;
    case Tab:
        return 9;
    case Escape:
        return 27;
    case Space:
        return 32;
    default:
        return 0;
    }
}

} // namespace tapestry
