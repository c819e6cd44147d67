#pragma once
// Which elements are alive. Elements travel as bare pointers in messages and, later, in
// script values; whoever receives one checks it here before using it. An element enters at
// construction and leaves at destruction, or when its manager resets its pool (no
// destructor runs then). The record is the script host's registry of host objects, kind
// element, so the same check serves pointers that come back from scripts; an element that
// leaves also retires the script cells that named it.

namespace Obj {

class Element;

void enter_live_element(const Element* element);
void leave_live_element(const Element* element);
// Every element whose address lies in [first, last] leaves (a pool reset).
void leave_live_elements_in(const void* first, const void* last);
bool is_live_element(const void* element);

}  // namespace Obj
