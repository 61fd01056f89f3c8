// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The row quicksort of the order table, over "compare rows a and b" and "exchange rows a and b".
#pragma once

#include <utility>
#include <vector>

namespace core {

// Sorts rows L..R in place by this quicksort on row indices:
//   I = L, J = R, P = (L + R) div 2;
//   while cmp(P, I) > 0: I++;   while cmp(P, J) < 0: J--;
//   if I <= J: exchange I and J when I != J (also when they compare equal), let P follow the
//   pivot row (P == I -> P = J, else P == J -> P = I), then I++, J--;
//   repeat while I <= J; sort L..J when L < J; then go on with L = I while I < R.
// `cmp(a, b)` returns the sign of comparing row a with row b; `exch(a, b)` exchanges the rows.
//
// For a consistent comparison the calls of cmp and exch are exactly those of the steps above. Two
// safeguards change nothing then:
// - Each scan stops at the end of the range (I at R, J at L). A consistent comparison always
//   stops there by itself, because the pivot row or a row already exchanged past the scan stops
//   it; an inconsistent one (a comparison that is not a total order) would otherwise run off the
//   range and read or write rows outside L..R.
// - "Sort L..J" is a stack of pending ranges on the heap, not a recursive call: the order of the
//   work is the same, but an adversarial order of rows (a left part of R - L rows every time)
//   cannot overflow the thread's stack.
template <class Compare, class Exchange>
void quickSortRows(int L, int R, Compare cmp, Exchange exch) {
    if (L > R)
        return; // no rows
    // Where to go on, with L = I, after the left part L..J is sorted.
    std::vector<std::pair<int, int>> resume;
    for (;;) {
        int I = L;
        int J = R;
        int P = static_cast<int>((static_cast<long long>(L) + R) / 2);
        do {
            while (cmp(P, I) > 0) {
                if (I == R)
                    break;
                ++I;
            }
            while (cmp(P, J) < 0) {
                if (J == L)
                    break;
                --J;
            }
            if (I <= J) {
                if (I != J)
                    exch(I, J);
                if (P == I)
                    P = J;
                else if (P == J)
                    P = I;
                ++I;
                --J;
            }
        } while (I <= J);
        if (L < J) {
            if (I < R)
                resume.emplace_back(I, R);
            R = J; // sort L..J first
            continue;
        }
        if (I < R) {
            L = I;
            continue;
        }
        if (resume.empty())
            return;
        L = resume.back().first;
        R = resume.back().second;
        resume.pop_back();
    }
}

} // namespace core
