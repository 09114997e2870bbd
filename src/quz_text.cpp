// quz_text.cpp --
//
//     The text sink's writing of list elements, and the size limit of a
//     text.

#include "quz_text.h"

#include <cstdlib>

#include "quz_utils.h"

void
Quz_TextSink::soleElementList(const char *text, Quz_TextElement *element)
{
    if (at_ == nullptr) {
        element->length = Tcl_ScanElement(text, &element->flags);
        measured_ += static_cast<size_t>(element->length) + 2;
        return;
    }
    // The element is written one character on, where a brace may go before
    // it, and moved back when it came out as the text itself.
    char *room = claim(static_cast<size_t>(element->length) + 2);
    size_t written = static_cast<size_t>(Tcl_ConvertElement(text, room + 1, element->flags));
    if (written == std::strlen(text)) {
        std::memmove(room, room + 1, written);
        at_ = room + written;
        return;
    }
    room[0] = '{';
    room[written + 1] = '}';
    at_ = room + written + 2;
}

void
Quz_TextSink::overflow(size_t count) const
{
    Tcl_Panic("Quz_TextSink::claim: writing %zu characters would pass the measured length by %zu", count,
              count - static_cast<size_t>(end_ - at_));
    std::abort();
}

char *
Quz_TextAlloc(size_t length)
{
    return length > QUZ_MAX_TEXT_LENGTH ? nullptr : Tcl_Alloc(static_cast<unsigned int>(length + 1));
}

void
Quz_TextTooLongPanic(const char *function)
{
    Quz_Panic(function, "max size for a Tcl value (%d bytes) exceeded", INT_MAX);
    std::abort();
}

int
Quz_InterpTextTooLong(Tcl_Interp *interp)
{
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("result exceeds max size for a Tcl value (%d bytes)", INT_MAX));
    Tcl_SetErrorCode(interp, "TCL", "MEMORY", nullptr);
    return TCL_ERROR;
}

Tcl_Obj *
Quz_TextObj(char *text)
{
    if (text == nullptr) {
        return nullptr;
    }
    Tcl_Obj *obj = Tcl_NewStringObj(text, -1);
    Tcl_Free(text);
    return obj;
}

Tcl_Obj *
Quz_TextResultObj(Tcl_Interp *interp, char *text)
{
    Tcl_Obj *result = Quz_TextObj(text);
    if (result == nullptr && interp != nullptr) {
        Quz_InterpTextTooLong(interp);
    }
    return result;
}
