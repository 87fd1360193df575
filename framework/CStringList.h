#pragma once
// A list of strings that grows at its head and is read from head to tail.
// Nodes come from blocks of a fixed number of nodes, so a scan that meets
// many names allocates per block, not per name.
#include "CObject.h"
#include "Text.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

class CStringList : public CObject {
    struct Node {
        Node* next = nullptr;
        String16 text;
    };

public:
    explicit CStringList(std::size_t blockSize = 10);
    CStringList(const CStringList&) = delete;
    CStringList& operator=(const CStringList&) = delete;
    ~CStringList() override = default;

    void AddHead(String16 text);
    void RemoveAll();
    std::size_t GetCount() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

    // Walks from head to tail.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = String16;
        using difference_type = std::ptrdiff_t;
        using pointer = const String16*;
        using reference = const String16&;

        const_iterator() = default;
        explicit const_iterator(const Node* node) : m_node(node) {}
        reference operator*() const { return m_node->text; }
        pointer operator->() const { return &m_node->text; }
        const_iterator& operator++()
        {
            m_node = m_node->next;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            m_node = m_node->next;
            return before;
        }
        bool operator==(const const_iterator& other) const { return m_node == other.m_node; }

    private:
        const Node* m_node = nullptr;
    };

    const_iterator begin() const { return const_iterator(m_head); }
    const_iterator end() const { return const_iterator(); }

private:
    Node* TakeFreeNode();

    std::size_t m_blockSize;
    std::size_t m_count = 0;
    Node* m_head = nullptr;
    Node* m_free = nullptr;
    std::vector<std::unique_ptr<Node[]>> m_blocks;
};
