#pragma once
// Every menu element that exists, by its never-reused id: the test a walk that runs
// scripts makes before it touches an element again, and what shut-down deletes of the
// elements nobody attached.

#include <cstddef>

namespace Menu {

class Element;

namespace LiveElements {

void Enter(Element* element);
// Leaves when it is the element entered under its id; nothing otherwise.
void Forget(const Element* element);
// The live element of that id, or null.
Element* Find(unsigned int id);
// Some live element, or null when there is none.
Element* Any();
std::size_t Count();

}  // namespace LiveElements
}  // namespace Menu
