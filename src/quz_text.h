// quz_text.h --
//
//     The sink that the text of values is written to. Each text (of a
//     tuple, a relation, a heading, an attribute) is described once, as a
//     function of a sink, and run twice: over a measuring sink, which
//     decides the quoting of every list element (Tcl_ScanElement) and
//     records it with the element's length in the scan records that the
//     description hands it, and then over a writing sink, which writes into
//     one buffer of the measured size with the quoting recorded
//     (Tcl_ConvertElement). The two passes run one description and cannot
//     disagree; a write that would pass the measured length ends the process.
//     Also the size limit of a text and what commands do with a text too
//     long to make.

#ifndef QUZ_TEXT_H
#define QUZ_TEXT_H

#include <tcl.h>

#include <climits>
#include <cstddef>
#include <cstring>

// Lengths are measured in size_t, so that no sum wraps; a text longer than
// Tcl's limit for one value is never written.
constexpr size_t QUZ_MAX_TEXT_LENGTH = INT_MAX;

// The quoting of one list element and its length, as the measuring pass
// found them.
struct Quz_TextElement {
    int flags;                  // Tcl_ScanElement flags
    int length;                 // Tcl_ScanElement length: room the element takes
};

class Quz_TextSink {
public:
    // A measuring sink.
    Quz_TextSink() : at_(nullptr), end_(nullptr), measured_(0) {}
    // A writing sink over `buffer`, which has room for `capacity` characters
    // and a terminator.
    Quz_TextSink(char *buffer, size_t capacity) : at_(buffer), end_(buffer + capacity), measured_(0) {}
    Quz_TextSink(const Quz_TextSink &) = delete;
    Quz_TextSink &operator=(const Quz_TextSink &) = delete;

    bool measuring() const { return at_ == nullptr; }
    // The characters measured so far.
    size_t length() const { return measured_; }

    void put(char c)
    {
        if (at_ == nullptr) {
            ++measured_;
        } else {
            *claim(1) = c;
        }
    }
    // `length` characters of `text`, unquoted.
    void literal(const char *text, size_t length)
    {
        if (at_ == nullptr) {
            measured_ += length;
        } else {
            std::memcpy(claim(length), text, length);
        }
    }
    // `text` as a list element (`length` bytes, or up to its terminator when
    // -1). A measuring pass records its quoting in *element.
    void element(const char *text, int length, Quz_TextElement *element)
    {
        if (at_ == nullptr) {
            element->length = Tcl_ScanCountedElement(text, length, &element->flags);
            measured_ += static_cast<size_t>(element->length);
        } else {
            writeElement(text, length, element);
        }
    }
    // The same for an element whose quoting an earlier part of this text
    // has recorded (a name of a heading written before).
    void measuredElement(const char *text, int length, const Quz_TextElement *element)
    {
        if (at_ == nullptr) {
            measured_ += static_cast<size_t>(element->length);
        } else {
            writeElement(text, length, element);
        }
    }
    // The list whose only element is `text`, itself as a list element: bare
    // when `text` needs no quoting, else its quoted form braced (the type
    // "array search" is the list {array search}, written {{array search}}).
    void soleElementList(const char *text, Quz_TextElement *element);

    // Runs `describe` over a measuring sink of its own when this sink
    // measures, keeping none of its text: for the scan records that another
    // part of this text reads (the names a value list takes from its
    // heading's records).
    template <typename Describe>
    void recordOnly(const Describe &describe) const
    {
        if (at_ == nullptr) {
            Quz_TextSink records;
            describe(records);
        }
    }

    // Terminates the text that a writing sink over `buffer` wrote, and gives
    // it.
    char *finish(char *buffer)
    {
        *at_ = '\0';
        return buffer;
    }

private:
    // Room for `count` more characters of a writing sink.
    char *claim(size_t count)
    {
        if (count > static_cast<size_t>(end_ - at_)) {
            overflow(count);
        }
        char *room = at_;
        at_ += count;
        return room;
    }
    void writeElement(const char *text, int length, const Quz_TextElement *element)
    {
        char *room = claim(static_cast<size_t>(element->length));
        at_ = room + Tcl_ConvertCountedElement(text, length, room, element->flags);
    }
    [[noreturn]] void overflow(size_t count) const;

    char *at_;                  // where the next character goes; null while measuring
    char *end_;                 // the end of the measured length
    size_t measured_;           // characters measured
};

// A buffer from Tcl's allocator for `length` characters and a terminator,
// or null when the text would be longer than Tcl can hold.
char *Quz_TextAlloc(size_t length);

// Quz_TextOf --
//     Makes a text by running `describe` (a function of a sink) over a
//     measuring sink and then over a writing sink of the measured size.
//     The scan records it fills belong to the caller, who frees them.
// Results:
//     The text in a buffer from Tcl_Alloc that the caller frees, or null
//     when the text would be too long for Tcl to hold.
template <typename Describe>
char *
Quz_TextOf(const Describe &describe)
{
    Quz_TextSink measure;
    describe(measure);
    char *text = Quz_TextAlloc(measure.length());
    if (text == nullptr) {
        return nullptr;
    }
    Quz_TextSink write(text, measure.length());
    describe(write);
    return write.finish(text);
}

// What a value's own string form does when it would be too long: Tcl has no
// error path there, so the process ends with Tcl's message, after the name
// of the `function` (an update-string procedure) that met it.
[[noreturn]] void Quz_TextTooLongPanic(const char *function);
// What a command does whose result would be too long: Tcl's error. Returns
// TCL_ERROR.
int Quz_InterpTextTooLong(Tcl_Interp *interp);

// A new string object holding `text` from Tcl_Alloc, which is freed; null
// when `text` is null.
Tcl_Obj *Quz_TextObj(char *text);
// The same, or, for a null `text` (one too long to make), null with the
// error of Quz_InterpTextTooLong in `interp` when one is given.
Tcl_Obj *Quz_TextResultObj(Tcl_Interp *interp, char *text);
// What messages show in place of a text too long to write.
constexpr char quzTextTooLong[] = "(text exceeds max size for a Tcl value)";

#endif
