#pragma once

// Random letters and sequences for the command tests' generated inputs. Draws from raw
// mt19937 output only, so the inputs are the same with every standard library.

#include <random>
#include <string>

namespace cmdtest
{

class SeqGen
{
public:
	std::mt19937 m_Rng;
	std::string m_Alpha;

	SeqGen(unsigned Seed, bool Nucleo) : m_Rng(Seed),
	  m_Alpha(Nucleo ? "ACGT" : "ACDEFGHIKLMNPQRSTVWY") {}

	unsigned Rand(unsigned n) { return unsigned(m_Rng() % n); }
	double Frac() { return m_Rng()/4294967296.0; }
	char Letter() { return m_Alpha[Rand(unsigned(m_Alpha.size()))]; }

	std::string Random(unsigned L)
	{
		std::string s;
		for (unsigned i = 0; i < L; ++i)
			s += Letter();
		return s;
	}
};

// Random FASTA records of 100 to 2,000 nucleotides, about Bytes in all, labelled
// r0, r1, ...: every one distinct.
inline std::string RandomFasta(unsigned Seed, size_t Bytes)
{
	std::mt19937 Rng(Seed);
	std::string Text;
	for (unsigned i = 0; Text.size() < Bytes; ++i)
	{
		Text += ">r" + std::to_string(i) + "\n";
		const unsigned L = 100 + Rng()%1900;
		for (unsigned j = 0; j < L; ++j)
			Text += "ACGT"[Rng()%4];
		Text += '\n';
	}
	return Text;
}

} // namespace cmdtest
