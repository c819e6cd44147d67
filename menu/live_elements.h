#pragma once
// Every menu element that exists, by its never-reused id: the test a walk that runs
// scripts makes before it touches an element again, and what shut-down deletes of the
// elements nobody attached.

#include <cstddef>
#include <vector>

namespace Menu {

class Element;

namespace LiveElements {

void Enter(Element* element);
// Leaves when it is the element entered under its id; nothing otherwise.
void Forget(const Element* element);
// The live element of that id, or null.
Element* Find(unsigned int id);
// Whether the address is a live element; never reads through it.
bool IsLive(const Element* element);
// The live ids, newest first.
std::vector<unsigned int> IdsNewestFirst();
std::size_t Count();

}  // namespace LiveElements
}  // namespace Menu
