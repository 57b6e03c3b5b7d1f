#pragma once

// Matches the standard error of a run that ended in a failed assertion of a given
// source file and expression, whatever the line number.

#include <string>

#include "test_helpers.h"

namespace vxtest
{

inline testing::Matcher<const std::string &> AssertFailure(const std::string &FileBase,
  const std::string &Expr)
{
	return Satisfies([=](const std::string &Text)
	  {
		const std::string Head = "\n---Fatal error---\n" + FileBase + ".cpp(";
		const std::string Tail = ") assert failed: " + Expr + "\n";
		const size_t h = Text.rfind(Head);
		if (h == std::string::npos || Text.size() < Tail.size())
			return false;
		const size_t t = Text.size() - Tail.size();
		if (Text.compare(t, Tail.size(), Tail) != 0)
			return false;
		const size_t d = h + Head.size();
		if (t <= d)
			return false;
		for (size_t i = d; i < t; ++i)
			if (Text[i] < '0' || Text[i] > '9')
				return false;
		return true;
	  }, "assertion \"" + Expr + "\" of " + FileBase + ".cpp");
}

} // namespace vxtest
