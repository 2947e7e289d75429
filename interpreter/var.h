#pragma once
// The base of every variable, and the variable table that owns them.

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Where messages go: one line of text per call.
using TTextCallback = std::function<void(const std::string&)>;

class TVar {
public:
    virtual ~TVar();

    // A new, empty variable of the same class, with no name and no callback.
    virtual std::unique_ptr<TVar> CreateNew() const = 0;
    // Copies the value of a variable of the same class; another class (or
    // null) is ignored. Name and callback are not copied.
    virtual void Assign(const TVar* other) = 0;
    // One line of text for the variables table.
    virtual std::string GetDescription() const = 0;

    std::string GetName() const { return name; }
    void SetName(const std::string& newName) { name = newName; }
    std::string GetType() const { return typeName; }
    void SetOnOutput(TTextCallback callback) { onOutput = std::move(callback); }

protected:
    TVar() = default;
    TVar(const TVar&) = delete;
    TVar& operator=(const TVar&) = delete;

    // Sends a message through the bound callback; an unbound variable (one
    // that never entered the table) stays silent.
    void Print(const std::string& text) const;

    std::string name;
    std::string typeName;
    TTextCallback onOutput;
};

class TVarList {
public:
    TVarList() = default;
    ~TVarList();
    TVarList(const TVarList&) = delete;
    TVarList& operator=(const TVarList&) = delete;

    // The first variable, in table order, whose name equals the text byte
    // for byte; null when there is none.
    TVar* FindVariable(const std::string& name) const;
    // Binds the variable's output to this table and appends it.
    void AddVariable(std::unique_ptr<TVar> variable);
    // Destroys and removes the first variable of that name; nothing when
    // there is none.
    void DeleteVariable(const std::string& name);
    // Forwards a variable's message to the table's own output.
    void Print(const std::string& text) const;
    void SetOnOutput(TTextCallback callback) { onOutput = std::move(callback); }

    // The variables in the order they were added.
    const std::vector<std::unique_ptr<TVar>>& GetVariables() const { return variables; }

private:
    std::vector<std::unique_ptr<TVar>> variables;
    TTextCallback onOutput;
};
