// The values of one figure over the runs: median and spread.
#pragma once

#include <algorithm>
#include <vector>

class CSeries {
public:
    void Add(double dValue) { _values.push_back(dValue); }
    bool Empty() const { return _values.empty(); }
    size_t Count() const { return _values.size(); }
    // Sorts a copy, so the stored order stays as added; an even count averages the middle two: 3,
    // 1, 4, 2 sorts to 1 2 3 4 and gives (2 + 3) / 2 = 2.5.
    double Median() const
    {
        if (_values.empty())
            return 0;
        std::vector<double> sorted = _values;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    // With no values, Median, Min and Max all give 0 instead of failing.
    double Min() const { return _values.empty() ? 0 : *std::min_element(_values.begin(), _values.end()); }
    double Max() const { return _values.empty() ? 0 : *std::max_element(_values.begin(), _values.end()); }

private:
    std::vector<double> _values;
};
