// Host tool of the build: writes the installer's icon (16, 32 and 48 pixels,
// 32-bit with alpha) to the file named on the command line. The picture: a blue
// rounded square with a white arrow pointing down onto a white bar.
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <vector>

namespace {
void Put16(std::vector<uint8_t>& out, unsigned v)
{
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}

void Put32(std::vector<uint8_t>& out, unsigned v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Coverage of the shapes at a point of the unit square: 0 outside, 1 square, 2 glyph.
int Shape(double x, double y)
{
    double r = 0.18;  // corner radius
    double cx = x < r ? r : (x > 1 - r ? 1 - r : x);
    double cy = y < r ? r : (y > 1 - r ? 1 - r : y);
    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r)
        return 0;
    bool bShaft = fabs(x - 0.5) < 0.09 && y > 0.16 && y < 0.50;
    bool bHead = y >= 0.46 && y < 0.70 && fabs(x - 0.5) < (0.70 - y) * 1.05;
    bool bBar = y > 0.76 && y < 0.86 && x > 0.22 && x < 0.78;
    return (bShaft || bHead || bBar) ? 2 : 1;
}

// One image of the icon: BITMAPINFOHEADER, BGRA rows bottom-up, AND mask.
std::vector<uint8_t> MakeImage(int n)
{
    std::vector<uint8_t> out;
    Put32(out, 40);
    Put32(out, n);
    Put32(out, n * 2);  // colour and mask together
    Put16(out, 1);
    Put16(out, 32);
    for (int i = 0; i < 6; ++i)
        Put32(out, 0);

    const int kSub = 4;
    for (int y = n - 1; y >= 0; --y) {
        for (int x = 0; x < n; ++x) {
            double a = 0, r = 0, g = 0, b = 0;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    double u = (x + (sx + 0.5) / kSub) / n;
                    double v = (y + (sy + 0.5) / kSub) / n;
                    int s = Shape(u, v);
                    if (s == 0)
                        continue;
                    a += 1;
                    if (s == 2) {
                        r += 255, g += 255, b += 255;
                    } else {  // blue, lighter at the top
                        r += 30 + 40 * (1 - v), g += 100 + 60 * (1 - v), b += 200 + 40 * (1 - v);
                    }
                }
            }
            int nAlpha = static_cast<int>(a * 255 / (kSub * kSub) + 0.5);
            out.push_back(a ? static_cast<uint8_t>(b / a) : 0);
            out.push_back(a ? static_cast<uint8_t>(g / a) : 0);
            out.push_back(a ? static_cast<uint8_t>(r / a) : 0);
            out.push_back(static_cast<uint8_t>(nAlpha));
        }
    }
    // AND mask: 1 bit a pixel, rows padded to 32 bits; transparent where alpha is 0.
    int nStride = ((n + 31) / 32) * 4;
    for (int y = n - 1; y >= 0; --y) {
        std::vector<uint8_t> row(nStride, 0);
        for (int x = 0; x < n; ++x) {
            double u = (x + 0.5) / n, v = (y + 0.5) / n;
            if (Shape(u, v) == 0)
                row[x / 8] |= 0x80 >> (x % 8);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: icongen OUT.ico\n");
        return 2;
    }
    const int kSizes[] = {16, 32, 48};
    std::vector<std::vector<uint8_t>> images;
    for (int n : kSizes)
        images.push_back(MakeImage(n));

    std::vector<uint8_t> out;
    Put16(out, 0);
    Put16(out, 1);  // icon
    Put16(out, static_cast<unsigned>(images.size()));
    unsigned nOffset = 6 + 16 * static_cast<unsigned>(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        out.push_back(static_cast<uint8_t>(kSizes[i]));
        out.push_back(static_cast<uint8_t>(kSizes[i]));
        out.push_back(0);  // no palette
        out.push_back(0);
        Put16(out, 1);
        Put16(out, 32);
        Put32(out, static_cast<unsigned>(images[i].size()));
        Put32(out, nOffset);
        nOffset += static_cast<unsigned>(images[i].size());
    }
    for (const std::vector<uint8_t>& image : images)
        out.insert(out.end(), image.begin(), image.end());

    FILE* f = fopen(argv[1], "wb");
    if (!f || fwrite(out.data(), 1, out.size(), f) != out.size() || fclose(f) != 0) {
        perror(argv[1]);
        return 1;
    }
    return 0;
}
