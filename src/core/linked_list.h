// The doubly linked lists kept in key order (layers by number, choice items by id): a
// node links in before the first node with a larger key, so equal keys keep the order
// they were added in, and unlinks leaving its neighbours and the list's ends right.
#pragma once

namespace quox {

// Node has `next` and `previous` pointers; key(node) gives its sort key.
template <class Node, class Key>
void LinkInKeyOrder(Node*& first, Node*& last, Node* node, Key key) {
  Node* after = first;
  while (after && key(*after) <= key(*node)) after = after->next;
  if (after) {
    node->next = after;
    node->previous = after->previous;
    if (after->previous)
      after->previous->next = node;
    else
      first = node;
    after->previous = node;
  } else {
    node->previous = last;
    if (last)
      last->next = node;
    else
      first = node;
    last = node;
  }
}

// Takes the node out of the list; its own pointers are left as they were.
template <class Node>
void Unlink(Node*& first, Node*& last, Node* node) {
  if (node->previous)
    node->previous->next = node->next;
  else
    first = node->next;
  if (node->next)
    node->next->previous = node->previous;
  else
    last = node->previous;
}

}  // namespace quox
